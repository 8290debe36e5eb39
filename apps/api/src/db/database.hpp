#pragma once

// The one database interface every module uses. Drivers: sqlite (a file),
// json (the same schema in an in-memory SQLite database, persisted to a JSON
// file after every commit) and mysql (MySQL or MariaDB over Connector/C).
//
// SQL is written once with "?" placeholders; values are always bound, never
// spliced into the text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kyd::db {

enum class Dialect { Sqlite, Mysql };

struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

// A bound parameter or a fetched column value.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;
using Params = std::vector<Value>;

inline Value null() { return nullptr; }

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string code = {})
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}
    std::size_t size() const { return values_.size(); }
    const Value& at(std::size_t i) const { return values_.at(i); }
    const Value& at(std::string_view column) const;
    bool isNull(std::string_view column) const;
    // Typed reads; an integer column read as text is converted, and so on.
    std::int64_t i64(std::string_view column) const;
    double f64(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::int64_t> optI64(std::string_view column) const;
    std::optional<std::string> optText(std::string_view column) const;

private:
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<Value> values_;
};

struct Result {
    std::shared_ptr<const std::vector<std::string>> columns;
    std::vector<Row> rows;
    std::int64_t affected = 0;      // rows changed by a write
    std::int64_t lastInsertId = 0;  // id of the last inserted row, when the statement inserted one
    bool empty() const { return rows.empty(); }
};

// A prepared statement, reusable with new parameters.
class Statement {
public:
    virtual ~Statement() = default;
    virtual Result run(const Params& params = {}) = 0;
};

// One connection. Not thread-safe: it is leased to one thread at a time.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
    // Prepares, binds and runs one statement.
    Result run(std::string_view sql, const Params& params = {}) { return prepare(sql)->run(params); }
    // Runs a script of several statements without parameters (migrations).
    virtual void execScript(const std::string& sql) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // Names of the tables of the current database (internal tables left out).
    virtual std::vector<std::string> tables() = 0;
};

// Returns a leased connection to its pool when destroyed.
class Lease {
public:
    Lease(Connection* conn, std::function<void(Connection*)> release)
        : conn_(conn), release_(std::move(release)) {}
    Lease(Lease&& other) noexcept : conn_(other.conn_), release_(std::move(other.release_)) {
        other.conn_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
        if (conn_ && release_) release_(conn_);
    }
    Connection* operator->() const { return conn_; }
    Connection& operator*() const { return *conn_; }

private:
    Connection* conn_;
    std::function<void(Connection*)> release_;
};

class Database {
public:
    virtual ~Database() = default;
    virtual std::string driver() const = 0;  // "sqlite", "json" or "mysql"
    virtual Dialect dialect() const = 0;
    virtual Lease acquire() = 0;
};

// Rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& conn) : conn_(conn) { conn_.begin(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Connection& conn_;
    bool done_ = false;
};

// Splits a script into statements at ";" outside quotes and comments.
std::vector<std::string> splitStatements(const std::string& script);

}  // namespace kyd::db
