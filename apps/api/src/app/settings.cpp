/*
 * Builds the ServeSettings of the serve command in a fixed order. It parses the options first,
 * checks the runtime, then fills each setting from the option, else its KYD_* environment
 * variable, else in desktop runtime the user-data folder's config/local-db.json. Next it chooses a
 * driver and resolves and validates only that driver's fields. Relative paths from local-db.json
 * are anchored at the user-data folder. The uploads folder falls back through several locations
 * and is made absolute at the end.
 */
#include "app/settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kyd::app {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to "" both give "". Callers therefore treat both as not given.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    std::size_t e = s.find_last_not_of(" \t\r\n");
    // When s has no non-blank character, b is npos and "" is returned. Example: "  ab \n" gives
    // b=2, e=3, and substr(2, 2) is "ab".
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string trimLower(std::string s) {
    s = trim(s);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Items are trimmed of spaces and tabs, and items that are blank after trimming are dropped.
// Example: " a, ,b," yields {"a", "b"}. The loop runs while i <= size so the item after the last
// comma is read too. An empty text yields nothing.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find(',', i);
        if (j == std::string::npos) j = text.size();
        std::string item = text.substr(i, j - i);
        std::size_t b = item.find_first_not_of(" \t");
        std::size_t e = item.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
        i = j + 1;
    }
    return out;
}

unsigned parsePort(const std::string& text, const std::string& what) {
    try {
        std::size_t used = 0;
        // used must cover the whole text, so "8080x" stops at 4 and fails. Non-numeric or
        // overflowing text makes stol throw. That is swallowed so every bad value ends in the same
        // message below.
        long v = std::stol(text, &used);
        if (used == text.size() && v >= 0 && v <= 65535) return static_cast<unsigned>(v);
    } catch (...) {
    }
    throw std::invalid_argument(what + " must be a port number (0-65535), got \"" + text + "\"");
}

// Relative paths in local-db.json are taken from the user-data folder.
std::string resolveFrom(const std::string& base, const std::string& path) {
    // An empty path, an unknown user-data folder or an absolute path is returned unchanged.
    // Example: base "/u" and path "data/../db.sqlite" give "/u/db.sqlite".
    if (path.empty() || base.empty() || fs::path(path).is_absolute()) return path;
    return (fs::path(base) / path).lexically_normal().string();
}

}  // namespace

std::string executableDir() {
    std::error_code ec;
    // If /proc/self/exe cannot be read, "." is returned. That makes the staged migrations folder
    // relative to the working directory.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

std::string stagedMigrationsDir(const std::string& driver) {
    // Example: an executable in /opt/kyd/bin/api gives /opt/kyd/sql for mysql. Every other driver,
    // json included, uses /opt/kyd/migrations-sqlite.
    fs::path dir = fs::path(executableDir()) / ".." / ".." / (driver == "mysql" ? "sql" : "migrations-sqlite");
    return dir.lexically_normal().string();
}

std::string migrationsDirFromEnvironment(const std::string& driver) {
    // The desktop host's variables come first: it picks the folder per driver.
    for (const char* name : {"SQL_MIGRATIONS_DIR", "KYD_SIDECAR_SQL_MIGRATIONS_DIR", "KYD_MIGRATIONS_DIR"}) {
        std::string v = env(name);
        if (!v.empty()) return v;
    }
    return stagedMigrationsDir(driver);
}

std::string inferDriver(const nlohmann::json& localDb) {
    // Anything that is not an object defaults to mysql, as does an object with none of the keys
    // below.
    if (!localDb.is_object()) return "mysql";
    // An explicit driver counts only when it is one of the three known names, ignoring case and
    // blanks. Otherwise a string "host" outranks sqlitePath, which outranks jsonStorePath.
    if (localDb.contains("driver") && localDb["driver"].is_string()) {
        std::string d = trimLower(localDb["driver"].get<std::string>());
        if (d == "json" || d == "mysql" || d == "sqlite") return d;
    }
    if (localDb.contains("host") && localDb["host"].is_string()) return "mysql";
    if (localDb.contains("sqlitePath")) return "sqlite";
    if (localDb.contains("jsonStorePath")) return "json";
    return "mysql";
}

ServeSettings resolveServeSettings(const std::vector<std::string>& args) {
    ServeSettings s;
    std::string driver, sqlitePath, jsonPath, mysqlHost, mysqlPort, mysqlUser, mysqlDatabase, migrations, host, port,
        userData, uploadsDir;
    std::vector<std::string> corsOrigins, allowedHosts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // value consumes the next argument by advancing i, so "--port 8080" makes the loop skip
        // "8080". A value flag given last throws.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--host") host = value();
        else if (arg == "--port") port = value();
        else if (arg == "--web-root") s.server.webRoot = value();
        else if (arg == "--runtime") s.server.runtime = value();
        else if (arg == "--driver") driver = value();
        else if (arg == "--sqlite-path") sqlitePath = value();
        else if (arg == "--json-path") jsonPath = value();
        else if (arg == "--mysql-host") mysqlHost = value();
        else if (arg == "--mysql-port") mysqlPort = value();
        else if (arg == "--mysql-user") mysqlUser = value();
        else if (arg == "--mysql-database") mysqlDatabase = value();
        else if (arg == "--migrations") migrations = value();
        else if (arg == "--cors-origin") corsOrigins.push_back(value());
        else if (arg == "--allowed-host") allowedHosts.push_back(value());
        else if (arg == "--port-file") s.portFile = value();
        else if (arg == "--user-data") userData = value();
        else if (arg == "--uploads-dir") uploadsDir = value();
        else throw std::invalid_argument("unknown option " + arg);
    }
    // The runtime comes only from the command line or ServerOptions. It is checked before any
    // other value is resolved.
    if (s.server.runtime != "desktop" && s.server.runtime != "web") {
        throw std::invalid_argument("--runtime must be desktop or web");
    }
    // Precedence rule: a non-empty command-line value wins, else the environment variable, which
    // may itself be empty.
    auto pick = [](const std::string& cli, const char* var) { return cli.empty() ? env(var) : cli; };
    host = pick(host, "KYD_API_HOST");
    port = pick(port, "KYD_API_PORT");
    // An empty host or port leaves the ServerOptions value in place. A port text outside 0 to
    // 65535 throws.
    if (!host.empty()) s.server.host = host;
    if (!port.empty()) s.server.port = static_cast<int>(parsePort(port, "--port"));
    driver = trimLower(pick(driver, "KYD_DB_DRIVER"));
    sqlitePath = pick(sqlitePath, "KYD_SQLITE_PATH");
    jsonPath = pick(jsonPath, "KYD_JSON_STORE_PATH");
    mysqlHost = pick(mysqlHost, "KYD_MYSQL_HOST");
    mysqlPort = pick(mysqlPort, "KYD_MYSQL_PORT");
    mysqlUser = pick(mysqlUser, "KYD_MYSQL_USER");
    mysqlDatabase = pick(mysqlDatabase, "KYD_MYSQL_DATABASE");
    // The MySQL password has no command-line option. It comes from this variable or from
    // local-db.json.
    std::string mysqlPassword = env("KYD_MYSQL_PASSWORD");
    // Environment lists are appended after the repeated command-line values rather than replacing
    // them.
    for (const auto& o : splitList(env("KYD_CORS_ORIGINS"))) corsOrigins.push_back(o);
    for (const auto& h : splitList(env("KYD_ALLOWED_HOSTS"))) allowedHosts.push_back(h);
    s.server.corsOrigins = corsOrigins;
    s.server.allowedHosts = allowedHosts;

    // Local mode: the desktop host's user-data folder and its local-db.json.
    nlohmann::json local;
    // local-db.json is read only in desktop runtime. In web runtime local stays null and
    // s.userData stays empty, even when --user-data is given.
    if (s.server.runtime == "desktop") {
        s.userData = userData.empty() ? env("KYD_DESKTOP_USER_DATA") : userData;
        if (!s.userData.empty()) {
            fs::path file = fs::path(s.userData) / "config" / "local-db.json";
            std::error_code ec;
            // A missing file, or an error while checking for it, is not an error here. local then
            // stays null.
            if (fs::exists(file, ec)) {
                std::ifstream in(file, std::ios::binary);
                try {
                    local = nlohmann::json::parse(in);
                } catch (const std::exception&) {
                    throw std::invalid_argument("the database settings " + file.string() + " are not valid JSON");
                }
                // From here on, local is either null or an object. The lookups below rely on that.
                if (!local.is_object()) {
                    throw std::invalid_argument("the database settings " + file.string() + " are not a JSON object");
                }
            }
        }
    }
    // Only string values count. A key holding a number or another type reads as not given, and so
    // does every key while local is null.
    auto localText = [&](const char* key) -> std::string {
        if (local.contains(key) && local[key].is_string()) return local[key].get<std::string>();
        return {};
    };

    // With no driver named, local-db.json decides when it was read. Otherwise a json path picks
    // json, a MySQL database name picks mysql, and anything else, including a lone sqlite path,
    // picks sqlite.
    if (driver.empty()) {
        if (!local.is_null()) driver = inferDriver(local);
        else if (!jsonPath.empty()) driver = "json";
        else if (!mysqlDatabase.empty()) driver = "mysql";
        else driver = "sqlite";
    }
    // A driver named by option or environment is checked here, since only inferDriver limits its
    // own result.
    if (driver != "sqlite" && driver != "json" && driver != "mysql") {
        throw std::invalid_argument("unknown database driver \"" + driver + "\" (sqlite, json or mysql)");
    }
    s.driver = driver;
    s.server.driver = driver;

    if (driver == "sqlite") {
        // Order: option or environment, then local-db.json's sqlitePath resolved against
        // user-data, then <userData>/data/kyd.sqlite.
        if (sqlitePath.empty()) sqlitePath = resolveFrom(s.userData, localText("sqlitePath"));
        if (sqlitePath.empty() && !s.userData.empty()) {
            sqlitePath = (fs::path(s.userData) / "data" / "kyd.sqlite").string();
        }
        if (sqlitePath.empty()) throw std::invalid_argument("no SQLite file given (--sqlite-path or KYD_SQLITE_PATH)");
        s.sqlitePath = sqlitePath;
    } else if (driver == "json") {
        if (jsonPath.empty()) jsonPath = resolveFrom(s.userData, localText("jsonStorePath"));
        if (jsonPath.empty() && !s.userData.empty()) jsonPath = (fs::path(s.userData) / "data" / "kyd.json").string();
        if (jsonPath.empty()) throw std::invalid_argument("no json store given (--json-path or KYD_JSON_STORE_PATH)");
        s.jsonStorePath = jsonPath;
    } else {
        // Host and user are trimmed, but password and database are taken as given. An empty host
        // becomes 127.0.0.1.
        s.mysql.host = trim(!mysqlHost.empty() ? mysqlHost : localText("host"));
        if (s.mysql.host.empty()) s.mysql.host = "127.0.0.1";
        s.mysql.user = trim(!mysqlUser.empty() ? mysqlUser : localText("user"));
        s.mysql.password = !mysqlPassword.empty() ? mysqlPassword : localText("password");
        s.mysql.database = !mysqlDatabase.empty() ? mysqlDatabase : localText("database");
        // Port order: option or environment text, then an integer or a text "port" in
        // local-db.json; other JSON types are ignored. The JSON integer also goes through
        // parsePort, so 70000 is rejected.
        if (!mysqlPort.empty()) {
            s.mysql.port = parsePort(mysqlPort, "the MySQL port");
        } else if (local.contains("port") && local["port"].is_number_integer()) {
            s.mysql.port = parsePort(std::to_string(local["port"].get<long long>()), "the MySQL port");
        } else if (local.contains("port") && local["port"].is_string()) {
            s.mysql.port = parsePort(local["port"].get<std::string>(), "the MySQL port");
        }
        // A port still 0 here becomes 3306, so an explicit 0 also ends as 3306.
        if (s.mysql.port == 0) s.mysql.port = 3306;
        if (s.mysql.database.empty()) throw std::invalid_argument("no MySQL database given");
        if (s.mysql.user.empty()) throw std::invalid_argument("no MySQL user given");
    }
    // An explicit --migrations wins over every environment variable and over the staged folder.
    s.migrationsDir = migrations.empty() ? migrationsDirFromEnvironment(driver) : migrations;

    // Stored files: the given folder, else "uploads" in the user-data folder,
    // else beside the SQLite file or json store, else in the working folder.
    uploadsDir = pick(uploadsDir, "KYD_UPLOADS_DIR");
    // Example: with user data "/u" the folder is "/u/uploads", even when the SQLite file lies
    // elsewhere.
    if (uploadsDir.empty() && !s.userData.empty()) uploadsDir = (fs::path(s.userData) / "uploads").string();
    if (uploadsDir.empty() && driver == "sqlite") uploadsDir = (fs::path(s.sqlitePath).parent_path() / "uploads").string();
    if (uploadsDir.empty() && driver == "json") uploadsDir = (fs::path(s.jsonStorePath).parent_path() / "uploads").string();
    if (uploadsDir.empty()) uploadsDir = (fs::current_path() / "uploads").string();
    // fs::absolute anchors a relative folder at the current working directory now, so a later
    // change of directory does not move uploads.
    s.server.uploadsDir = fs::absolute(uploadsDir).string();
    return s;
}

}  // namespace kyd::app
