/*
 * Implements the SQLite backend behind the Database, Connection and Statement interfaces. It has a
 * pool of read-write connections that share one writer mutex, statements that hold exactly one SQL
 * statement and copy every row into a Result, and a read-only connection opener. Writes go through
 * Statement::run or execScript; when a beforeCommit hook is set and no transaction is open, each
 * write is wrapped in its own transaction so the hook runs. begin takes the shared writer mutex
 * and commit or rollback releases it, so only one pooled connection holds a write transaction at a
 * time. Statements keep a reference to their connection and must not outlive it.
 */
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "db/drivers.hpp"
#include "db/sqlite_connection.hpp"

namespace kyd::db {

// Uses the connection's own message when a handle is given, else the generic text for rc. The
// thrown Error gets the code CONSTRAINT, BUSY or SQL.
void throwSqlite(sqlite3* db, int rc, const std::string& what) {
    std::string message = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Extended result codes are switched on in openHandle, so the low byte is masked to get the
    // primary code; e.g. SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff is 19, SQLITE_CONSTRAINT.
    int primary = rc & 0xff;
    std::string code = primary == SQLITE_CONSTRAINT ? "CONSTRAINT"
                       : primary == SQLITE_BUSY     ? "BUSY"
                                                    : "SQL";
    throw Error(message, code);
}

namespace {

// Owns one prepared statement and finalises it when destroyed.
class SqliteStatement : public Statement {
public:
    // Column names are read once here and shared by every Result and Row this statement produces.
    SqliteStatement(SqliteConnection& conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {
        int n = sqlite3_column_count(stmt_);
        auto cols = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < n; ++i) cols->emplace_back(sqlite3_column_name(stmt_, i));
        columns_ = std::move(cols);
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    Result run(const Params& params) override {
        // sqlite3_stmt_readonly decides whether the statement counts as a write. Only writes get
        // the implicit transaction, so that beforeCommit sees every change.
        const bool writes = !sqlite3_stmt_readonly(stmt_);
        if (writes && conn_.wrapsWrites() && !conn_.inTransaction()) {
            Transaction tx(conn_);
            Result r = step(params);
            tx.commit();
            return r;
        }
        return step(params);
    }

private:
    // Resetting and clearing bindings first lets one prepared statement be run again and again
    // with fresh parameters.
    Result step(const Params& params) {
        sqlite3* db = conn_.handle();
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        // The count must match exactly; e.g. "WHERE id = ?" run with two values throws before
        // anything is bound.
        if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt_)) {
            throw Error("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt_)) +
                        " parameters, got " + std::to_string(params.size()));
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite parameter indexes start at 1.
            int idx = static_cast<int>(i) + 1;
            int rc = std::visit(
                [&](const auto& v) -> int {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt_, idx);
                    else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt_, idx, v);
                    else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt_, idx, v);
                    else if constexpr (std::is_same_v<T, std::string>)
                        return sqlite3_bind_text(stmt_, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                    else
                        return sqlite3_bind_blob(stmt_, idx, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                                 SQLITE_TRANSIENT);
                },
                params[i]);
            if (rc != SQLITE_OK) throwSqlite(db, rc, "bind");
        }
        Result result;
        result.columns = columns_;
        const int n = static_cast<int>(columns_->size());
        for (;;) {
            int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // Resets before throwing so the statement can be run again after a failure such as
                // BUSY or a constraint error.
                sqlite3_reset(stmt_);
                throwSqlite(db, rc, "statement failed");
            }
            std::vector<Value> values;
            values.reserve(n);
            for (int i = 0; i < n; ++i) {
                // SQLite types values per cell, so the same column can yield different Value kinds
                // across rows; NULL falls to the default branch.
                switch (sqlite3_column_type(stmt_, i)) {
                    case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i))); break;
                    case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
                    case SQLITE_TEXT: {
                        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                        values.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
                        break;
                    }
                    case SQLITE_BLOB: {
                        auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
                        int len = sqlite3_column_bytes(stmt_, i);
                        // A zero-length blob can come back as a null pointer, hence the
                        // empty-string fallback.
                        values.emplace_back(Blob{std::string(p ? p : "", static_cast<std::size_t>(len))});
                        break;
                    }
                    default: values.emplace_back(nullptr);
                }
            }
            result.rows.emplace_back(columns_, std::move(values));
        }
        // affected and lastInsertId are filled only for writing statements, and noteWrite marks
        // the connection dirty so commit runs beforeCommit.
        if (!sqlite3_stmt_readonly(stmt_)) {
            result.affected = sqlite3_changes(db);
            result.lastInsertId = sqlite3_last_insert_rowid(db);
            conn_.noteWrite();
        }
        // Resetting ends the statement so it does not stay active between runs.
        sqlite3_reset(stmt_);
        return result;
    }

    SqliteConnection& conn_;
    sqlite3_stmt* stmt_;
    std::shared_ptr<const std::vector<std::string>> columns_;
};

}  // namespace

SqliteConnection::SqliteConnection(sqlite3* handle, std::mutex* writer) : db_(handle), writer_(writer) {}

// An open transaction is rolled back before the handle is closed; the writer lock is released when
// writerLock_ is destroyed.
SqliteConnection::~SqliteConnection() {
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

// Accepts one statement per call. Trailing whitespace and semicolons are allowed; any other
// trailing text finalises the statement and throws.
std::unique_ptr<Statement> SqliteConnection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) throwSqlite(db_, rc, "prepare");
    // SQLite yields no statement when the text is empty or holds only whitespace or comments.
    if (!stmt) throw Error("empty statement");
    // tail points just past the first statement, so rest is the unparsed remainder.
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        sqlite3_finalize(stmt);
        throw Error("prepare: more than one statement");
    }
    return std::make_unique<SqliteStatement>(*this, stmt);
}

// sqlite3_exec may run several statements. Its error text is allocated by SQLite and must be freed
// with sqlite3_free.
void SqliteConnection::execRaw(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw Error(message, (rc & 0xff) == SQLITE_CONSTRAINT ? "CONSTRAINT" : "SQL");
    }
}

// The script's content is not inspected, so it is always treated as a write and marks the
// connection dirty.
void SqliteConnection::execScript(const std::string& sql) {
    if (wrapsWrites() && !inTransaction()) {
        Transaction tx(*this);
        execRaw(sql);
        dirty_ = true;
        tx.commit();
        return;
    }
    execRaw(sql);
    dirty_ = true;
}

void SqliteConnection::begin() {
    // The writer mutex is taken before BEGIN IMMEDIATE, so writers in this process wait on the
    // mutex. It is released again if BEGIN fails.
    if (writer_) writerLock_ = std::unique_lock<std::mutex>(*writer_);
    try {
        execRaw("BEGIN IMMEDIATE");
    } catch (...) {
        if (writerLock_.owns_lock()) writerLock_.unlock();
        throw;
    }
    dirty_ = false;
}

void SqliteConnection::commit() {
    try {
        // beforeCommit runs only when something was written. A throw from it or from COMMIT rolls
        // back, which also releases the writer lock, then rethrows.
        if (beforeCommit && dirty_) beforeCommit();
        execRaw("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    dirty_ = false;
    if (writerLock_.owns_lock()) writerLock_.unlock();
}

void SqliteConnection::rollback() {
    // ROLLBACK is issued only when a transaction is open; dirty_ and the writer lock are reset
    // either way.
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    dirty_ = false;
    if (writerLock_.owns_lock()) writerLock_.unlock();
}

// SQLite leaves autocommit mode exactly while a transaction is open.
bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::vector<std::string> SqliteConnection::tables() {
    // ESCAPE makes the underscore literal, so only names starting with "sqlite_" are excluded, not
    // every name starting with "sqlite".
    Result r = run("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                   "ORDER BY name");
    std::vector<std::string> out;
    for (const Row& row : r.rows) out.push_back(row.text("name"));
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

sqlite3* openHandle(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    // NOMUTEX opens the connection without SQLite's per-connection mutex, so one connection must
    // be used by one thread at a time. The handle is closed even on failure, because SQLite can
    // return one anyway.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw Error("cannot open SQLite database " + path + ": " + message, "OPEN_FAILED");
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 15000 ms (15 s) on a locked database before failing with BUSY.
    sqlite3_busy_timeout(db, 15000);
    return db;
}

// Pools connections to one file. All of them share writer_ for write transactions.
class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path) : path_(std::move(path)) {
        // Open one connection now so that a bad path fails at start.
        idle_.push_back(open());
    }
    std::string driver() const override { return "sqlite"; }
    Dialect dialect() const override { return Dialect::Sqlite; }

    // Reuses the most recently returned idle connection and opens a new one outside the pool lock
    // when none is idle. The Lease deleter rolls back any leftover transaction and keeps at most 8
    // idle connections; extras are closed. The deleter captures this, so the database must outlive
    // its leases.
    Lease acquire() override {
        std::unique_ptr<SqliteConnection> conn;
        {
            std::lock_guard<std::mutex> lock(poolMutex_);
            if (!idle_.empty()) {
                conn = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (!conn) conn = open();
        return Lease(conn.release(), [this](Connection* c) {
            std::unique_ptr<SqliteConnection> back(static_cast<SqliteConnection*>(c));
            if (back->inTransaction()) back->rollback();
            std::lock_guard<std::mutex> lock(poolMutex_);
            if (idle_.size() < 8) idle_.push_back(std::move(back));
        });
    }

private:
    std::unique_ptr<SqliteConnection> open() {
        sqlite3* handle = openHandle(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        auto conn = std::make_unique<SqliteConnection>(handle, &writer_);
        Result mode = conn->run("PRAGMA journal_mode = WAL");
        if (mode.rows.empty() || mode.rows[0].text("journal_mode") != "wal") {
            throw Error("cannot switch " + path_ + " to WAL mode", "OPEN_FAILED");
        }
        // These are per-connection settings, so every newly opened connection applies them.
        conn->execRaw("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
        return conn;
    }

    std::string path_;
    std::mutex writer_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

}  // namespace

// Creates missing parent folders first; e.g. "data/app.db" creates "data". The file itself is
// created by SQLITE_OPEN_CREATE.
std::unique_ptr<Database> openSqlite(const std::string& path) {
    if (path.empty()) throw Error("no SQLite path configured", "CONFIG");
    std::filesystem::path p(path);
    if (p.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) {
            throw Error("cannot create the folder " + p.parent_path().string() + " for the SQLite database: " +
                            ec.message(),
                        "OPEN_FAILED");
        }
    }
    return std::make_unique<SqliteDatabase>(path);
}

std::unique_ptr<Connection> openSqliteReadOnly(const std::string& path) {
    // A standalone connection with no writer mutex, not pooled.
    sqlite3* handle = openHandle(path, SQLITE_OPEN_READONLY);
    return std::make_unique<SqliteConnection>(handle, nullptr);
}

}  // namespace kyd::db
