// kyd-api setup <operation>: the database set-up operations of Local mode.
// The request is one JSON object on standard input, the answer one JSON
// object on standard output. Nothing is ever written to an inspected
// database; only "create" changes anything (it creates a database).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/settings.hpp"
#include "db/drivers.hpp"
#include "db/migrations.hpp"

namespace kyd::app {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Carries a user-facing message and a fixed code. setup turns it into the {"ok":false,...} reply.
struct Failure {
    std::string error;
    std::string code;
};

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Names are compared after lower-casing, so "SYS" or "MySQL" also count as system schemas.
const std::set<std::string> kSystemSchemas = {"mysql", "information_schema", "performance_schema", "sys"};

// A missing key and a JSON null both read as "". Any other non-string value is a request error
// rather than being converted.
std::string text(const json& req, const char* key) {
    if (!req.contains(key) || req[key].is_null()) return {};
    if (!req[key].is_string()) throw Failure{std::string("\"") + key + "\" must be a text", "INVALID_REQUEST"};
    return req[key].get<std::string>();
}

// withDatabase is false for test, list and create, which connect to the server without selecting a
// database. An absent or null port, or 0, gives 3306.
db::MysqlSettings mysqlSettings(const json& req, bool withDatabase) {
    db::MysqlSettings s;
    s.host = trim(text(req, "host"));
    s.user = trim(text(req, "user"));
    s.password = text(req, "password");
    if (req.contains("port") && !req["port"].is_null()) {
        const json& p = req["port"];
        // get<long long> is reached only after is_number_integer succeeds. Any integer outside 0
        // to 65535 fails.
        if (!p.is_number_integer() || p.get<long long>() < 0 || p.get<long long>() > 65535) {
            throw Failure{"\"port\" must be a whole number from 1 to 65535", "INVALID_REQUEST"};
        }
        s.port = static_cast<unsigned>(p.get<long long>());
    }
    if (s.port == 0) s.port = 3306;
    if (s.host.empty()) throw Failure{"MySQL host is required.", "INVALID_REQUEST"};
    if (s.user.empty()) throw Failure{"MySQL user is required.", "INVALID_REQUEST"};
    if (withDatabase) {
        s.database = trim(text(req, "database"));
        if (s.database.empty()) throw Failure{"Database name is required.", "INVALID_DATABASE_NAME"};
    }
    return s;
}

// The database name rule of the set-up screens, enforced here as well.
void checkDatabaseName(const std::string& name) {
    // Only ASCII letters, digits and underscores pass, up to 64 characters, which is MySQL's
    // identifier limit.
    static const std::regex allowed("^[A-Za-z0-9_]{1,64}$");
    if (name.empty()) throw Failure{"Database name is required.", "INVALID_DATABASE_NAME"};
    if (!std::regex_match(name, allowed)) {
        throw Failure{"Use 1\u201364 letters, digits, or underscores only (no spaces or symbols).",
                      "INVALID_DATABASE_NAME"};
    }
    // The reserved check runs after the pattern check, so "Sys" passes the pattern and is refused
    // with RESERVED_DATABASE_NAME.
    if (kSystemSchemas.count(lower(name))) {
        throw Failure{"That name is reserved for MySQL system databases.", "RESERVED_DATABASE_NAME"};
    }
}

// Backticks inside are doubled, so "a`b" becomes "`a``b`".
std::string quoteIdentifier(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

std::unique_ptr<db::Connection> connect(const db::MysqlSettings& s) {
    try {
        return db::connectMysql(s);
    } catch (const db::Error& e) {
        // A driver error without a code is reported as CONNECT_FAILED.
        throw Failure{e.what(), e.code().empty() ? "CONNECT_FAILED" : e.code()};
    }
}

// Uses the same folder resolution as serve, so inspection counts against the migrations the server
// would apply.
std::vector<db::Migration> migrationsFor(const std::string& driver) {
    try {
        return db::loadMigrations(migrationsDirFromEnvironment(driver));
    } catch (const db::Error& e) {
        throw Failure{e.what(), e.code()};
    }
}

void putClassification(json& out, const db::Classification& c) {
    out["classification"] = c.code;
    out["pendingMigrations"] = c.pending;
    out["appliedMigrations"] = c.applied;
    out["totalMigrations"] = c.total;
    out["tableCount"] = c.tableCount;
    if (!c.detail.empty()) out["detail"] = c.detail;
}

// Connects without a database and reports the server version. A refused connection becomes a
// failure reply through connect.
json opTest(const json& req) {
    auto conn = connect(mysqlSettings(req, false));
    return {{"ok", true}, {"serverVersion", db::mysqlServerVersion(*conn)}};
}

json opList(const json& req) {
    auto conn = connect(mysqlSettings(req, false));
    json names = json::array();
    // System schemas are filtered in code with the same lower-cased set used for name checks.
    for (const auto& row : conn->run("SELECT schema_name AS name FROM information_schema.schemata ORDER BY 1").rows) {
        std::string name = row.text("name");
        if (!kSystemSchemas.count(lower(name))) names.push_back(name);
    }
    return {{"ok", true}, {"databases", names}};
}

bool databaseExists(db::Connection& conn, const std::string& name) {
    auto r = conn.run("SELECT COUNT(*) AS n FROM information_schema.schemata WHERE schema_name = ?", {name});
    // The name is a bound parameter here. A missing or empty result counts as "does not exist".
    return !r.rows.empty() && r.rows[0].i64("n") > 0;
}

// The name is validated before connecting, so a bad name fails without touching the server. An
// existing database is left untouched and reported with alreadyExisted true.
json opCreate(const json& req) {
    db::MysqlSettings s = mysqlSettings(req, false);
    const std::string name = trim(text(req, "database"));
    checkDatabaseName(name);
    auto conn = connect(s);
    bool existed = databaseExists(*conn, name);
    if (!existed) {
        try {
            // SQL cannot bind an identifier as a parameter, so the name is validated and quoted
            // instead. A generic "SQL" error becomes CREATE_FAILED, and other codes pass through.
            conn->execScript("CREATE DATABASE " + quoteIdentifier(name) + " CHARACTER SET utf8mb4");
        } catch (const db::Error& e) {
            throw Failure{e.what(), e.code() == "SQL" ? "CREATE_FAILED" : e.code()};
        }
    }
    return {{"ok", true}, {"database", name}, {"alreadyExisted", existed}};
}

json opInspect(const json& req) {
    db::MysqlSettings s = mysqlSettings(req, true);
    // Loading migrations first means a broken migrations folder is reported before any connection
    // is tried.
    std::vector<db::Migration> migrations = migrationsFor("mysql");
    // Look the database up first, so that a missing one is told apart from
    // a refused connection.
    db::MysqlSettings server = s;
    // The probe selects no database, so a missing database shows as DATABASE_NOT_FOUND rather than
    // as a connection error.
    server.database.clear();
    auto probe = connect(server);
    if (!databaseExists(*probe, s.database)) {
        throw Failure{"Database \"" + s.database + "\" does not exist.", "DATABASE_NOT_FOUND"};
    }
    // The probe is released before the second connection opens, so only one connection is held at
    // a time.
    probe.reset();
    auto conn = connect(s);
    json out = {{"ok", true}, {"database", s.database}};
    putClassification(out, db::classify(*conn, migrations));
    return out;
}

json opSqliteInspect(const json& req) {
    std::string raw = trim(text(req, "sqlitePath"));
    if (raw.empty()) throw Failure{"Choose or enter a SQLite database path.", "SQLITE_PATH_REQUIRED"};
    fs::path path(raw);
    // A relative path is anchored at KYD_DESKTOP_USER_DATA when that is set and non-empty, else at
    // the working folder. Example: "data/kyd.sqlite" with user data "/u" becomes
    // "/u/data/kyd.sqlite".
    if (path.is_relative()) {
        const char* ud = std::getenv("KYD_DESKTOP_USER_DATA");
        fs::path base = ud && *ud ? fs::path(ud) : fs::current_path();
        path = base / path;
    }
    path = path.lexically_normal();
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    // If weakly_canonical fails, the normalised path is kept.
    if (!ec) path = canonical;
    std::vector<db::Migration> migrations = migrationsFor("sqlite");

    json out = {{"ok", true}, {"sqlitePath", path.string()}};
    // An error while checking counts as a missing file.
    const bool exists = fs::exists(path, ec);
    if (exists && fs::is_directory(path, ec)) {
        throw Failure{"The path " + path.string() + " is a folder, not a SQLite file.", "SQLITE_PATH_IS_FOLDER"};
    }
    out["fileExists"] = exists;
    // A missing file is reported as an EMPTY database with every migration pending. No file is
    // created.
    if (!exists) {
        db::Classification c;
        c.code = "EMPTY";
        c.total = static_cast<int>(migrations.size());
        c.pending = c.total;
        putClassification(out, c);
        return out;
    }
    // A read-only connection to a WAL database still creates the -wal and
    // -shm side files; remove them again when this inspection made them.
    const fs::path wal = path.string() + "-wal", shm = path.string() + "-shm";
    // Records which side files existed beforehand, so cleanUp removes only ones this inspection
    // made.
    const bool hadWal = fs::exists(wal, ec), hadShm = fs::exists(shm, ec);
    auto cleanUp = [&] {
        // Only an empty -wal made here is removed, and the -shm only along with it when it was not
        // there before. A non-empty -wal is always kept.
        if (!hadWal && fs::exists(wal, ec) && fs::file_size(wal, ec) == 0) {
            fs::remove(wal, ec);
            if (!hadShm) fs::remove(shm, ec);
        }
    };
    try {
        {
            // The inner scope closes the connection before cleanUp, so the side files are checked
            // after the database has let go of them.
            auto conn = db::openSqliteReadOnly(path.string());
            putClassification(out, db::classify(*conn, migrations));
        }
        cleanUp();
    } catch (const db::Error& e) {
        cleanUp();
        const std::string what = e.what();
        // The message text is matched to give a non-SQLite file its own NOT_SQLITE code. Every
        // other error becomes INSPECT_FAILED.
        if (what.find("not a database") != std::string::npos) {
            throw Failure{"The file " + path.string() + " is not a SQLite database.", "NOT_SQLITE"};
        }
        throw Failure{what, "INSPECT_FAILED"};
    }
    return out;
}

}  // namespace

// Reads all of the input before parsing. Blank input becomes an empty object, so it fails on
// missing fields rather than as invalid JSON.
int setup(const std::string& operation, std::istream& in, std::ostream& out) {
    json reply;
    try {
        std::string input((std::istreambuf_iterator<char>(in)), {});
        json req;
        try {
            req = input.find_first_not_of(" \t\r\n") == std::string::npos ? json::object() : json::parse(input);
        } catch (const json::exception&) {
            throw Failure{"The request is not valid JSON.", "INVALID_REQUEST"};
        }
        if (!req.is_object()) throw Failure{"The request must be a JSON object.", "INVALID_REQUEST"};
        // The operation is trimmed and lower-cased, so " Test " runs test. The error message still
        // quotes the name as given.
        const std::string op = lower(trim(operation));
        if (op == "test") reply = opTest(req);
        else if (op == "list") reply = opList(req);
        else if (op == "create") reply = opCreate(req);
        else if (op == "inspect") reply = opInspect(req);
        else if (op == "sqlite-inspect") reply = opSqliteInspect(req);
        else throw Failure{"Unknown setup operation \"" + operation + "\".", "UNKNOWN_OPERATION"};
    } catch (const Failure& f) {
        reply = {{"ok", false}, {"error", f.error}, {"code", f.code}};
    } catch (const db::Error& e) {
        // Database errors escaping an operation keep their code, or get SETUP_FAILED when they
        // have none.
        reply = {{"ok", false}, {"error", e.what()}, {"code", e.code().empty() ? "SETUP_FAILED" : e.code()}};
    } catch (const std::exception& e) {
        reply = {{"ok", false}, {"error", e.what()}, {"code", "SETUP_FAILED"}};
    }
    // Each reply is one flushed line, so a reading process can take one line as the whole answer.
    out << reply.dump() << "\n";
    out.flush();
    return 0;
}

}  // namespace kyd::app
