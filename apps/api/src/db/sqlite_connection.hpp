#pragma once

// SQLite connection shared by the sqlite driver and the json store.

#include <functional>
#include <mutex>

#include "db/database.hpp"

struct sqlite3;

namespace kyd::db {

class SqliteConnection : public Connection {
public:
    // `writer` (optional) serialises write transactions across connections.
    SqliteConnection(sqlite3* handle, std::mutex* writer);
    ~SqliteConnection() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    std::unique_ptr<Statement> prepare(std::string_view sql) override;
    void execScript(const std::string& sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    std::vector<std::string> tables() override;

    sqlite3* handle() const { return db_; }
    // Runs SQL without parameters and without the implicit transaction.
    void execRaw(const std::string& sql);

    // When set, runs inside every write transaction right before COMMIT; a
    // throw rolls the transaction back. Writes outside an explicit
    // transaction are then wrapped in one, so every change passes here.
    std::function<void()> beforeCommit;

    // Internal: statements mark the connection when they change something.
    void noteWrite() { dirty_ = true; }
    bool wrapsWrites() const { return static_cast<bool>(beforeCommit); }

private:
    sqlite3* db_;
    std::mutex* writer_;
    std::unique_lock<std::mutex> writerLock_;
    bool dirty_ = false;
};

[[noreturn]] void throwSqlite(sqlite3* db, int rc, const std::string& what);

}  // namespace kyd::db
