// The mysql driver and the classifications against the private MariaDB
// server started for the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/commands.hpp"
#include "classification_cases.hpp"
#include "db/drivers.hpp"
#include "db/migrations.hpp"
#include "support.hpp"

namespace {

using namespace kyd;

// A fresh database on the private server, dropped again at the end.
class ScratchDatabase {
public:
    // The name joins the tag and the process id; tag driver in process 1234 gives
    // kyd_t_driver_1234. Any leftover database with that name is dropped first.
    explicit ScratchDatabase(const std::string& tag) {
        server_ = kyd::test::mariadb();
        name_ = "kyd_t_" + tag + "_" + std::to_string(::getpid());
        admin_ = db::connectMysql(server_);
        admin_->execScript("DROP DATABASE IF EXISTS `" + name_ + "`");
        admin_->execScript("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
    }
    ~ScratchDatabase() {
        // Errors are swallowed because an exception escaping a destructor would end the program.
        try {
            admin_->execScript("DROP DATABASE IF EXISTS `" + name_ + "`");
        } catch (...) {
        }
    }
    db::MysqlSettings settings() const {
        // Copies the server settings and changes only the database to the scratch name.
        db::MysqlSettings s = server_;
        s.database = name_;
        return s;
    }
    const std::string& name() const { return name_; }

private:
    db::MysqlSettings server_;
    std::string name_;
    std::unique_ptr<db::Connection> admin_;
};

TEST(MysqlDriver, TypedBindingTransactionsAndConstraints) {
    ASSERT_NE(kyd::test::mariadb().port, 0u) << "private server info missing";
    ScratchDatabase scratch("driver");
    auto database = db::openMysql(scratch.settings());
    EXPECT_EQ(database->driver(), "mysql");
    auto conn = database->acquire();
    conn->execScript(
        "CREATE TABLE t (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, amount BIGINT, rate DOUBLE, "
        "note VARCHAR(200), raw BLOB, UNIQUE KEY t_note (note)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    auto insert = conn->prepare("INSERT INTO t (amount, rate, note, raw) VALUES (?, ?, ?, ?)");
    // A large value that must come back exact and stored as int64, not as a floating value.
    const std::int64_t big = 9'007'199'254'740'993;
    // The note mixes quotes, backticks, a semicolon and a comment marker, and is read back
    // unchanged as bound data. The blob is built with an explicit length of 3 so the leading zero
    // byte does not end the string.
    auto r1 = insert->run({big, 0.125, std::string("it's `quoted`; DROP TABLE t; -- \xe2\x82\xb9"),
                           db::Blob{std::string("\0\x01\xff", 3)}});
    EXPECT_EQ(r1.affected, 1);
    EXPECT_GT(r1.lastInsertId, 0);
    // nullptr binds SQL NULL; the second insert id must be exactly one past the first.
    auto r2 = insert->run({std::int64_t{-5}, nullptr, nullptr, nullptr});
    EXPECT_EQ(r2.lastInsertId, r1.lastInsertId + 1);

    // amount <> 0 keeps both rows, big and -5.
    auto rows = conn->run("SELECT id, amount, rate, note, raw FROM t WHERE amount <> ? ORDER BY id", {std::int64_t{0}})
                    .rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].i64("amount"), big);
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(rows[0].at("amount")));
    EXPECT_DOUBLE_EQ(rows[0].f64("rate"), 0.125);
    EXPECT_EQ(rows[0].text("note"), "it's `quoted`; DROP TABLE t; -- \xe2\x82\xb9");
    EXPECT_EQ(std::get<db::Blob>(rows[0].at("raw")).bytes, std::string("\0\x01\xff", 3));
    EXPECT_TRUE(rows[1].isNull("note"));

    {
        // The transaction ends without a commit, so the update is rolled back and the sum below is
        // still big - 5.
        db::Transaction tx(*conn);
        conn->run("UPDATE t SET amount = 0");
    }
    EXPECT_EQ(conn->run("SELECT SUM(amount) AS s FROM t").rows[0].i64("s"), big - 5);
    try {
        // Reusing the first note breaks the unique key t_note, and the driver reports code
        // CONSTRAINT.
        insert->run({std::int64_t{1}, 1.0, std::string("it's `quoted`; DROP TABLE t; -- \xe2\x82\xb9"), nullptr});
        FAIL() << "duplicate accepted";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), "CONSTRAINT");
    }
    // The connection stays usable after an error.
    EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM t").rows[0].i64("n"), 2);
    // Only the single table created above is listed.
    EXPECT_EQ(conn->tables(), std::vector<std::string>{"t"});
}

TEST(MysqlDriver, MigrationsApplyAndTheCoreSchemaEnforcesForeignKeys) {
    ScratchDatabase scratch("migrate");
    auto database = db::openMysql(scratch.settings());
    auto conn = database->acquire();
    auto migrations = db::loadMigrations(kyd::test::mysqlMigrations());
    // The first run applies every migration and the second applies none, after which the schema
    // classifies as KYD_CURRENT.
    EXPECT_EQ(db::migrate(*conn, migrations), static_cast<int>(migrations.size()));
    EXPECT_EQ(db::migrate(*conn, migrations), 0);
    EXPECT_EQ(db::classify(*conn, migrations).code, "KYD_CURRENT");
    // Both dialects create the same tables.
    std::vector<std::string> mysqlTables = conn->tables();
    kyd::test::TempDir dir;
    auto sqlite = db::openSqlite(dir / "kyd.sqlite");
    auto sconn = sqlite->acquire();
    db::migrate(*sconn, db::loadMigrations(kyd::test::sqliteMigrations()));
    // The vectors are compared whole, so both table names and their order must match.
    EXPECT_EQ(mysqlTables, sconn->tables());
    try {
        // company_id 42 names no company in the freshly migrated schema, so the foreign key must
        // reject the row.
        conn->run("INSERT INTO locations (company_id, code, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
                  {std::int64_t{42}, std::string("HO"), std::string("Head Office"), std::string("t"),
                   std::string("t")});
        FAIL() << "a branch of a missing company was stored";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), "CONSTRAINT") << e.what();
    }
}

// Each case gets its own scratch database and is prepared over a direct connection with the known
// and newer migration sets. It is then classified through app::setup inspect, which reads a JSON
// request from a stream and writes a JSON reply.
TEST(MysqlClassification, EveryClassificationFromFixtures) {
    kyd::test::TempDir newerDir;
    auto known = db::loadMigrations(kyd::test::mysqlMigrations());
    auto newer = kyd::test::newerMigrations(kyd::test::mysqlMigrations(), newerDir);
    for (const auto& k : kyd::test::classificationCases(static_cast<int>(known.size()))) {
        ScratchDatabase scratch(k.name);
        {
            // The block closes the preparing connection before inspect opens its own.
            auto conn = db::connectMysql(scratch.settings());
            k.prepare(*conn, known, newer);
        }
        // Through the setup command, as the set-up screens see it.
        ::setenv("SQL_MIGRATIONS_DIR", (k.classifyWithNewer ? newerDir.path().string() : kyd::test::mysqlMigrations()).c_str(), 1);
        ::unsetenv("KYD_MIGRATIONS_DIR");
        db::MysqlSettings s = scratch.settings();
        nlohmann::json request = {{"host", s.host}, {"port", s.port}, {"user", s.user}, {"password", s.password},
                                  {"database", s.database}};
        std::istringstream in(request.dump());
        std::ostringstream out;
        app::setup("inspect", in, out);
        auto reply = nlohmann::json::parse(out.str());
        EXPECT_EQ(reply["ok"], true) << k.name << ": " << reply;
        EXPECT_EQ(reply["classification"], k.code) << k.name << ": " << reply;
        EXPECT_EQ(reply["pendingMigrations"], k.pending) << k.name;
        EXPECT_EQ(reply["appliedMigrations"], k.applied) << k.name;
        // The total follows whichever migration set the case classified with.
        EXPECT_EQ(reply["totalMigrations"], k.classifyWithNewer ? newer.size() : known.size()) << k.name;
        // The reply must not echo the password sent in the request.
        EXPECT_FALSE(reply.contains("password"));
    }
}

}  // namespace
