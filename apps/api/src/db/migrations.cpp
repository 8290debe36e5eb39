/*
 * Loads numbered SQL migration files, decides from a database's tables and its migrations record
 * whether that database may be migrated, and applies whatever is pending. loadMigrations returns
 * the files in version order, each with a checksum. classify compares them with the recorded
 * versions and checksums without writing. migrate takes a named lock on MySQL, classifies, creates
 * the record table when needed and applies each pending file together with its record row in one
 * transaction. explain turns a classification code into a sentence for people.
 */
#include "db/migrations.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace kyd::db {

namespace {

// Tables the first migration creates; a database that has our migrations
// table must have them, and one without it that has several of them looks
// like a damaged copy of ours.
const std::vector<std::string> kCoreTables = {"users",    "companies",   "locations", "financial_years",
                                              "roles",    "memberships", "settings",  "audit_events"};

// Current UTC time in the form YYYY-MM-DDTHH:MM:SSZ (20 characters), stored as applied_at.
std::string nowIso() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Lowercases ASCII letters. The cast to unsigned char keeps bytes above 127 valid input for
// tolower. Table names are lowered so they match the lowercase core names whatever case the server
// reports.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The 32-byte digest becomes 64 hex characters, which fits the CHAR(64) checksum column.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::vector<Migration> loadMigrations(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        throw Error("migrations folder not found: " + (folder.empty() ? std::string("(none given)") : folder),
                    "MIGRATIONS_NOT_FOUND");
    }
    // Names such as 0003_add-users.sql match, and the leading digits are the version. Files that
    // do not match, such as README.md, are skipped silently.
    static const std::regex pattern(R"(^(\d+)_[A-Za-z0-9_\-]+\.sql$)");
    std::map<std::int64_t, Migration> byVersion;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (!entry.is_regular_file() || !std::regex_match(name, m, pattern)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) throw Error("cannot read migration " + entry.path().string(), "MIGRATIONS_NOT_FOUND");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string sql;
        // Carriage returns are dropped before hashing, so the same file with CRLF or LF line ends
        // gets the same checksum.
        for (char c : ss.str()) {
            if (c != '\r') sql += c;
        }
        Migration mig;
        // Leading zeros do not count: "0003_a.sql" and "3_b.sql" are both version 3 and trigger
        // the duplicate error below.
        mig.version = std::stoll(m[1].str());
        mig.name = name;
        mig.checksum = sha256Hex(sql);
        mig.sql = std::move(sql);
        if (byVersion.count(mig.version)) {
            throw Error("two migrations share version " + std::to_string(mig.version) + " in " + folder,
                        "MIGRATIONS_INVALID");
        }
        byVersion.emplace(mig.version, std::move(mig));
    }
    if (ec) throw Error("cannot list migrations in " + folder + ": " + ec.message(), "MIGRATIONS_NOT_FOUND");
    std::vector<Migration> out;
    // The map yields ascending numeric versions, so files 10, 2 and 1 come out as 1, 2, 10, not in
    // file-name order.
    for (auto& [v, mig] : byVersion) out.push_back(std::move(mig));
    return out;
}

Classification classify(Connection& conn, const std::vector<Migration>& migrations) {
    Classification c;
    c.total = static_cast<int>(migrations.size());
    std::vector<std::string> tables = conn.tables();
    c.tableCount = static_cast<int>(tables.size());
    std::set<std::string> names;
    for (const auto& t : tables) names.insert(lower(t));

    // A database with no tables at all takes every migration as pending.
    if (tables.empty()) {
        c.code = "EMPTY";
        c.pending = c.total;
        return c;
    }
    int coreFound = 0;
    for (const auto& t : kCoreTables) coreFound += names.count(t) ? 1 : 0;

    // Without the record table, three or more core tables make it a damaged KYD copy. Fewer, for
    // example two, make it someone else's data.
    if (!names.count(kMigrationsTable)) {
        if (coreFound >= 3) {
            c.code = "KYD_INCOMPATIBLE";
            c.detail = "tables of KYD are present but the migrations record is missing";
        } else {
            c.code = "NOT_KYD";
            c.detail = "the database holds tables that are not KYD's";
        }
        return c;
    }

    std::map<std::int64_t, std::string> applied;
    // A record table with unexpected columns makes this select fail, which is reported as
    // incompatible.
    try {
        Result r = conn.run(std::string("SELECT version, checksum FROM ") + kMigrationsTable);
        for (const Row& row : r.rows) applied[row.i64("version")] = row.text("checksum");
    } catch (const Error& e) {
        c.code = "KYD_INCOMPATIBLE";
        c.detail = std::string("the migrations record cannot be read: ") + e.what();
        return c;
    }
    c.applied = static_cast<int>(applied.size());

    std::map<std::int64_t, const Migration*> known;
    for (const auto& m : migrations) known[m.version] = &m;
    // Unknown versions are checked before checksums, so a database migrated by a newer build
    // reports KYD_UNKNOWN_VERSION rather than a mismatch.
    for (const auto& [version, checksum] : applied) {
        if (!known.count(version)) {
            c.code = "KYD_UNKNOWN_VERSION";
            c.detail = "migration " + std::to_string(version) + " is not known to this application";
            c.pending = 0;
            return c;
        }
    }
    for (const auto& [version, checksum] : applied) {
        if (known[version]->checksum != checksum) {
            c.code = "KYD_INCOMPATIBLE";
            c.detail = "migration " + known[version]->name + " was applied with different content";
            return c;
        }
    }
    // Gap check: with applied {1,2,4} and files 1 to 5, version 3 lies below 4 and makes the
    // database incompatible. Had 3 been applied, only 5 would count as pending.
    std::int64_t highestApplied = applied.empty() ? 0 : applied.rbegin()->first;
    for (const auto& m : migrations) {
        if (applied.count(m.version)) continue;
        if (m.version < highestApplied) {
            c.code = "KYD_INCOMPATIBLE";
            c.detail = "migration " + m.name + " is missing below applied ones";
            return c;
        }
        ++c.pending;
    }
    // Core tables are required only once the record has entries. With an empty record, the first
    // migration is still pending and creates them.
    if (!applied.empty()) {
        for (const auto& t : kCoreTables) {
            if (!names.count(t)) {
                c.code = "KYD_INCOMPATIBLE";
                c.detail = "the core table " + t + " is missing";
                return c;
            }
        }
    }
    c.code = c.pending == 0 ? "KYD_CURRENT" : "KYD_PENDING_MIGRATIONS";
    return c;
}

std::string explain(const std::string& code) {
    if (code == "EMPTY") return "The database is empty; the KYD schema will be created.";
    if (code == "KYD_CURRENT") return "The database is a KYD database and up to date.";
    if (code == "KYD_PENDING_MIGRATIONS") return "The database is a KYD database with pending migrations.";
    if (code == "KYD_UNKNOWN_VERSION")
        return "The database contains migration versions unknown to this application; it may be newer or from a "
               "different build.";
    if (code == "KYD_INCOMPATIBLE")
        return "The database looks related to KYD but is missing required core tables or does not match the "
               "expected schema.";
    if (code == "NOT_KYD") return "The database already contains data but does not appear to be a KYD database.";
    return "The database could not be classified.";
}

int migrate(Connection& conn, const std::vector<Migration>& migrations) {
    const bool mysql = conn.dialect() == Dialect::Mysql;
    if (mysql) {
        // Several servers may start against one database; one migrates.
        Result got = conn.run("SELECT GET_LOCK('kyd_schema_migrations', 120) AS got");
        if (got.rows.empty() || got.rows[0].i64("got") != 1) {
            throw Error("another server holds the migration lock", "MIGRATION_LOCKED");
        }
    }
    // Releases the named lock on every exit from migrate, including throws. A failure while
    // releasing is swallowed so it cannot replace the exception already in flight.
    struct Unlock {
        Connection& conn;
        bool on;
        ~Unlock() {
            if (!on) return;
            try {
                conn.run("SELECT RELEASE_LOCK('kyd_schema_migrations')");
            } catch (...) {
            }
        }
    } unlock{conn, mysql};

    Classification c = classify(conn, migrations);
    if (!c.usable()) {
        throw Error(c.code + ": " + explain(c.code) + (c.detail.empty() ? "" : " (" + c.detail + ")"), c.code);
    }
    if (c.pending == 0) return 0;
    // The record table is created here rather than by a migration, so it exists before the first
    // record row is inserted. IF NOT EXISTS leaves an existing one alone.
    conn.execScript(std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationsTable +
                    " (version BIGINT NOT NULL PRIMARY KEY, name VARCHAR(200) NOT NULL, checksum CHAR(64) NOT NULL, "
                    "applied_at VARCHAR(32) NOT NULL)");
    std::set<std::int64_t> applied;
    for (const Row& row : conn.run(std::string("SELECT version FROM ") + kMigrationsTable).rows) {
        applied.insert(row.i64("version"));
    }
    int count = 0;
    for (const auto& m : migrations) {
        if (applied.count(m.version)) continue;
        try {
            // The migration script and its record row are committed together. If either throws,
            // the Transaction destructor rolls back before the error is rewrapped.
            Transaction tx(conn);
            conn.execScript(m.sql);
            conn.run(std::string("INSERT INTO ") + kMigrationsTable +
                         " (version, name, checksum, applied_at) VALUES (?, ?, ?, ?)",
                     {m.version, m.name, m.checksum, nowIso()});
            tx.commit();
        } catch (const Error& e) {
            // Migrations applied before this one stay applied. The rewrapped error carries
            // MIGRATION_FAILED instead of the driver's code.
            throw Error("migration " + m.name + " failed: " + e.what(), "MIGRATION_FAILED");
        }
        ++count;
    }
    return count;
}

}  // namespace kyd::db
