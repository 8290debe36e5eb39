#pragma once

// Settings of `kyd-api serve`, from (first wins) the command line, the
// environment, and in Local mode config/local-db.json of the user-data
// folder. See docs/api.md, "Settings".

#include <string>
#include <vector>

#include "db/drivers.hpp"
#include "http/server.hpp"

namespace kyd::app {

struct ServeSettings {
    http::ServerOptions server;
    std::string driver;  // sqlite, json or mysql
    std::string sqlitePath;
    std::string jsonStorePath;
    db::MysqlSettings mysql;
    std::string migrationsDir;
    std::string portFile;  // written with the bound port once the socket listens
    std::string userData;  // Local mode user-data folder, when known
};

// Throws std::invalid_argument with a message for the user.
ServeSettings resolveServeSettings(const std::vector<std::string>& args);

// The folder holding the running executable.
std::string executableDir();

// The default migrations folder of the staged layout for a driver:
// <bin>/../../migrations-sqlite (sqlite, json) or <bin>/../../sql (mysql).
std::string stagedMigrationsDir(const std::string& driver);

// The migrations folder from the environment (SQL_MIGRATIONS_DIR,
// KYD_SIDECAR_SQL_MIGRATIONS_DIR, KYD_MIGRATIONS_DIR), else the staged one.
std::string migrationsDirFromEnvironment(const std::string& driver);

// The driver named by a local-db.json object, by the same rule the desktop
// host uses to pick the starter script.
std::string inferDriver(const nlohmann::json& localDb);

}  // namespace kyd::app
