#pragma once

// Opening a database by driver name. Settings come from the serve or setup
// command (see app/settings.hpp).

#include <memory>
#include <string>

#include "db/database.hpp"

namespace kyd::db {

struct MysqlSettings {
    std::string host = "127.0.0.1";
    unsigned port = 3306;
    std::string user;
    std::string password;
    std::string database;  // empty: connect to the server only
};

// The SQLite file at `path`: parent folders created, WAL, synchronous=FULL,
// foreign keys on, one writer at a time.
std::unique_ptr<Database> openSqlite(const std::string& path);

// Opens an existing SQLite file read-only, for inspection. Never creates it.
std::unique_ptr<Connection> openSqliteReadOnly(const std::string& path);

// The json store at `path`: the schema lives in an in-memory SQLite database;
// every committed transaction is written to the file durably before the commit
// is acknowledged (temporary file, fsync, rename, fsync of the folder).
std::unique_ptr<Database> openJsonStore(const std::string& path);

// MySQL or MariaDB through Connector/C.
std::unique_ptr<Database> openMysql(const MysqlSettings& settings);
// One connection outside any pool (setup operations).
std::unique_ptr<Connection> connectMysql(const MysqlSettings& settings);
// The server's version text of a connection made by connectMysql.
std::string mysqlServerVersion(Connection& conn);

}  // namespace kyd::db
