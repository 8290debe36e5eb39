// MySQL and MariaDB through MariaDB Connector/C, with server-side prepared
// statements for every parameterised query.

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "db/drivers.hpp"

namespace kyd::db {

namespace {

// mysql_library_init runs once per process, before the first mysql_init, even when connections are
// opened from several threads.
void libraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Maps server and client error numbers onto the Error codes the drivers share. Any number not
// listed becomes "SQL".
std::string codeFor(unsigned err) {
    switch (err) {
        case 1062:  // ER_DUP_ENTRY
        case 1451:  // ER_ROW_IS_REFERENCED_2
        case 1452:  // ER_NO_REFERENCED_ROW_2
        case 1048:  // ER_BAD_NULL_ERROR
            return "CONSTRAINT";
        case 1045:  // ER_ACCESS_DENIED_ERROR
        case 1044:  // ER_DBACCESS_DENIED_ERROR
            return "ACCESS_DENIED";
        case 1049:  // ER_BAD_DB_ERROR
            return "DATABASE_NOT_FOUND";
        case 2002:  // CR_CONNECTION_ERROR
        case 2003:  // CR_CONN_HOST_ERROR
        case 2005:  // CR_UNKNOWN_HOST
        case 2006:  // CR_SERVER_GONE_ERROR
        case 2013:  // CR_SERVER_LOST
            return "CONNECT_FAILED";
        default: return "SQL";
    }
}

[[noreturn]] void throwMysql(MYSQL* db, const std::string& what) {
    throw Error(what + ": " + mysql_error(db), codeFor(mysql_errno(db)));
}

// Reads the message and number from the statement handle, which holds statement errors separately
// from the connection's.
[[noreturn]] void throwStmt(MYSQL_STMT* stmt, const std::string& what) {
    throw Error(what + ": " + mysql_stmt_error(stmt), codeFor(mysql_stmt_errno(stmt)));
}

// These column types are all fetched into one int64 buffer.
bool isIntegerType(enum_field_types t) {
    return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_LONGLONG ||
           t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_YEAR;
}

// A column becomes a Blob only when its character set number is 63 and its type is one of these
// blob or string types. Every other text-like column stays a std::string.
bool isBinary(const MYSQL_FIELD& f) {
    return f.charsetnr == 63 && (f.type == MYSQL_TYPE_BLOB || f.type == MYSQL_TYPE_TINY_BLOB ||
                                 f.type == MYSQL_TYPE_MEDIUM_BLOB || f.type == MYSQL_TYPE_LONG_BLOB ||
                                 f.type == MYSQL_TYPE_VAR_STRING || f.type == MYSQL_TYPE_STRING);
}

class MysqlConnection;

// Owns one MYSQL_STMT and closes it on destruction. Each run binds the parameters, executes, and
// for statements that return rows fetches all of them into memory.
class MysqlStatement : public Statement {
public:
    MysqlStatement(MYSQL_STMT* stmt) : stmt_(stmt) {}
    ~MysqlStatement() override { mysql_stmt_close(stmt_); }

    Result run(const Params& params) override {
        // A parameter count that differs from the number of "?" in the SQL is refused before
        // anything is bound.
        const unsigned long expected = mysql_stmt_param_count(stmt_);
        if (expected != params.size()) {
            throw Error("statement expects " + std::to_string(expected) + " parameters, got " +
                        std::to_string(params.size()));
        }
        // All buffers are sized before the loop, so pointers into ints, doubles and lengths stay
        // valid until execute. String and blob binds point straight at the caller's params.
        std::vector<MYSQL_BIND> binds(params.size());  // value-initialised: zeroed
        std::vector<unsigned long> lengths(params.size());
        std::vector<std::int64_t> ints(params.size());
        std::vector<double> doubles(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& b = binds[i];
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>) {
                        b.buffer_type = MYSQL_TYPE_NULL;
                    } else if constexpr (std::is_same_v<T, std::int64_t>) {
                        ints[i] = v;
                        b.buffer_type = MYSQL_TYPE_LONGLONG;
                        b.buffer = &ints[i];
                    } else if constexpr (std::is_same_v<T, double>) {
                        doubles[i] = v;
                        b.buffer_type = MYSQL_TYPE_DOUBLE;
                        b.buffer = &doubles[i];
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        b.buffer_type = MYSQL_TYPE_STRING;
                        b.buffer = const_cast<char*>(v.data());
                        lengths[i] = v.size();
                        b.buffer_length = v.size();
                        b.length = &lengths[i];
                    } else {
                        b.buffer_type = MYSQL_TYPE_BLOB;
                        b.buffer = const_cast<char*>(v.bytes.data());
                        lengths[i] = v.bytes.size();
                        b.buffer_length = v.bytes.size();
                        b.length = &lengths[i];
                    }
                },
                params[i]);
        }
        // mysql_stmt_bind_param is skipped when there are no parameters.
        if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data())) throwStmt(stmt_, "bind");
        if (mysql_stmt_execute(stmt_)) throwStmt(stmt_, "statement failed");

        Result result;
        MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
        // No result metadata means the statement returns no rows, so only the affected count and
        // insert id are reported.
        if (!meta) {
            result.columns = std::make_shared<std::vector<std::string>>();
            result.affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt_));
            result.lastInsertId = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt_));
            return result;
        }
        const unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        auto cols = std::make_shared<std::vector<std::string>>();
        for (unsigned i = 0; i < n; ++i) cols->emplace_back(fields[i].name);
        result.columns = cols;

        // Integers and doubles are fetched as such; everything else as bytes,
        // sized after the fetch.
        std::vector<MYSQL_BIND> out(n);
        std::vector<unsigned long> outLen(n);
        std::vector<my_bool> outNull(n);
        std::vector<std::int64_t> outInt(n);
        std::vector<double> outDouble(n);
        for (unsigned i = 0; i < n; ++i) {
            out[i].length = &outLen[i];
            out[i].is_null = &outNull[i];
            if (isIntegerType(fields[i].type)) {
                out[i].buffer_type = MYSQL_TYPE_LONGLONG;
                out[i].buffer = &outInt[i];
                // The unsigned flag is copied from the column so the library knows how to treat
                // the 64-bit value.
                out[i].is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
            } else if (fields[i].type == MYSQL_TYPE_DOUBLE || fields[i].type == MYSQL_TYPE_FLOAT) {
                out[i].buffer_type = MYSQL_TYPE_DOUBLE;
                out[i].buffer = &outDouble[i];
            } else {
                out[i].buffer_type = MYSQL_TYPE_STRING;
            }
        }
        if (mysql_stmt_bind_result(stmt_, out.data())) {
            mysql_free_result(meta);
            throwStmt(stmt_, "bind result");
        }
        // Buffers the whole result on the client before the fetch loop.
        if (mysql_stmt_store_result(stmt_)) {
            mysql_free_result(meta);
            throwStmt(stmt_, "fetch");
        }
        for (;;) {
            int rc = mysql_stmt_fetch(stmt_);
            if (rc == MYSQL_NO_DATA) break;
            // Only 1 is treated as a failure. MYSQL_DATA_TRUNCATED, expected for the bufferless
            // text columns, falls through to the per-column reads.
            if (rc == 1) {
                mysql_free_result(meta);
                throwStmt(stmt_, "fetch");
            }
            std::vector<Value> values;
            values.reserve(n);
            for (unsigned i = 0; i < n; ++i) {
                if (outNull[i]) {
                    values.emplace_back(nullptr);
                    continue;
                }
                if (out[i].buffer_type == MYSQL_TYPE_LONGLONG) {
                    values.emplace_back(outInt[i]);
                    continue;
                }
                if (out[i].buffer_type == MYSQL_TYPE_DOUBLE) {
                    values.emplace_back(outDouble[i]);
                    continue;
                }
                // The string is sized to the reported length and filled from offset 0. A
                // zero-length value skips the fetch and stays "".
                std::string text(outLen[i], '\0');
                if (outLen[i] > 0) {
                    MYSQL_BIND b;
                    std::memset(&b, 0, sizeof b);
                    b.buffer_type = MYSQL_TYPE_STRING;
                    b.buffer = text.data();
                    b.buffer_length = outLen[i];
                    if (mysql_stmt_fetch_column(stmt_, &b, i, 0)) {
                        mysql_free_result(meta);
                        throwStmt(stmt_, "fetch column");
                    }
                }
                if (isBinary(fields[i])) {
                    values.emplace_back(Blob{std::move(text)});
                } else {
                    values.emplace_back(std::move(text));
                }
            }
            // Every row shares the same column-name vector through cols.
            result.rows.emplace_back(cols, std::move(values));
        }
        mysql_stmt_free_result(stmt_);
        mysql_free_result(meta);
        return result;
    }

private:
    MYSQL_STMT* stmt_;
};

class MysqlConnection : public Connection {
public:
    // Connects with a 10-second timeout and the utf8mb4 character set. An empty database name
    // connects to the server only, by passing nullptr.
    explicit MysqlConnection(const MysqlSettings& s) {
        libraryInit();
        db_ = mysql_init(nullptr);
        if (!db_) throw Error("out of memory", "SQL");
        unsigned timeout = 10;
        mysql_options(db_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(db_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(db_, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                                s.database.empty() ? nullptr : s.database.c_str(), s.port, nullptr, 0)) {
            // The message and code are copied before mysql_close frees the handle they come from.
            std::string message = mysql_error(db_);
            std::string code = codeFor(mysql_errno(db_));
            mysql_close(db_);
            throw Error("cannot connect to MySQL at " + s.host + ":" + std::to_string(s.port) + ": " + message, code);
        }
        // UTC moments, and strict mode so that a value that does not fit is
        // an error on every server, as it is a CHECK failure on SQLite.
        query("SET time_zone = '+00:00'");
        query("SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
        // Starts the idle clock that alive() uses.
        lastUsed_ = std::chrono::steady_clock::now();
    }
    ~MysqlConnection() override { mysql_close(db_); }

    Dialect dialect() const override { return Dialect::Mysql; }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        MYSQL_STMT* stmt = mysql_stmt_init(db_);
        if (!stmt) throwMysql(db_, "prepare");
        if (mysql_stmt_prepare(stmt, sql.data(), sql.size())) {
            std::string message = mysql_stmt_error(stmt);
            std::string code = codeFor(mysql_stmt_errno(stmt));
            mysql_stmt_close(stmt);
            throw Error("prepare: " + message, code);
        }
        return std::make_unique<MysqlStatement>(stmt);
    }

    // The script is split at ";" outside quotes and comments, and each part is sent as a plain
    // query without parameters.
    void execScript(const std::string& sql) override {
        for (const std::string& statement : splitStatements(sql)) query(statement);
    }

    void begin() override {
        query("START TRANSACTION");
        inTx_ = true;
    }
    // The flag is cleared before COMMIT is sent, so it is already false if the COMMIT throws.
    void commit() override {
        inTx_ = false;
        query("COMMIT");
    }
    // The result of ROLLBACK is ignored, so this never throws. The release callbacks rely on that.
    void rollback() override {
        inTx_ = false;
        mysql_query(db_, "ROLLBACK");
    }
    bool inTransaction() const override { return inTx_; }

    // The server sorts with ORDER BY 1; std::sort then orders the names by std::string comparison.
    std::vector<std::string> tables() override {
        Result r = run(
            "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = DATABASE() ORDER BY 1");
        std::vector<std::string> out;
        for (const Row& row : r.rows) out.push_back(row.text("name"));
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string serverVersion() const { return mysql_get_server_info(db_); }

    // Checks a pooled connection that sat idle for a while.
    bool alive() {
        auto now = std::chrono::steady_clock::now();
        bool ok = now - lastUsed_ < std::chrono::seconds(30) || mysql_ping(db_) == 0;
        lastUsed_ = now;
        return ok;
    }

private:
    // Used for statements without parameters. Any result set is read and freed so the next
    // statement on the connection does not fail.
    void query(const std::string& sql) {
        if (mysql_real_query(db_, sql.data(), sql.size())) throwMysql(db_, "statement failed");
        // Drain any result so that the connection stays usable.
        if (MYSQL_RES* res = mysql_store_result(db_)) mysql_free_result(res);
    }

    MYSQL* db_ = nullptr;
    bool inTx_ = false;
    std::chrono::steady_clock::time_point lastUsed_;
};

class MysqlDatabase : public Database {
public:
    // One connection is opened at construction, so bad settings fail when the database is opened
    // rather than on the first request.
    explicit MysqlDatabase(MysqlSettings settings) : settings_(std::move(settings)) {
        idle_.push_back(std::make_unique<MysqlConnection>(settings_));
    }
    std::string driver() const override { return "mysql"; }
    Dialect dialect() const override { return Dialect::Mysql; }

    // Takes the most recently returned idle connection and drops any that fail alive(). A new
    // connection is made outside the lock, so a slow connect does not block other threads.
    Lease acquire() override {
        std::unique_ptr<MysqlConnection> conn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!idle_.empty() && !conn) {
                conn = std::move(idle_.back());
                idle_.pop_back();
                if (!conn->alive()) conn.reset();
            }
        }
        if (!conn) conn = std::make_unique<MysqlConnection>(settings_);
        // The lease holds the raw pointer. On release it is wrapped in a unique_ptr again, any
        // open transaction is rolled back, and it is pooled while fewer than 16 are idle.
        // Otherwise it is destroyed, which closes it.
        return Lease(conn.release(), [this](Connection* c) {
            std::unique_ptr<MysqlConnection> back(static_cast<MysqlConnection*>(c));
            if (back->inTransaction()) back->rollback();
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_.size() < 16) idle_.push_back(std::move(back));
        });
    }

private:
    MysqlSettings settings_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<MysqlConnection>> idle_;
};

}  // namespace

std::unique_ptr<Database> openMysql(const MysqlSettings& settings) {
    // The pool requires a database name. connectMysql accepts an empty one and connects to the
    // server only.
    if (settings.database.empty()) throw Error("no MySQL database configured", "CONFIG");
    return std::make_unique<MysqlDatabase>(settings);
}

std::unique_ptr<Connection> connectMysql(const MysqlSettings& settings) {
    return std::make_unique<MysqlConnection>(settings);
}

std::string mysqlServerVersion(Connection& conn) {
    // Returns an empty string for a connection that is not a MySQL one.
    auto* m = dynamic_cast<MysqlConnection*>(&conn);
    return m ? m->serverVersion() : std::string();
}

}  // namespace kyd::db
