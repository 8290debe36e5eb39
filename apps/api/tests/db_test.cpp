// The database interface on the sqlite and json drivers, migrations and the
// classification of small fixture databases.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
using kyd::test::TempDir;

// Shared by the sqlite driver and the json store tests: it creates table t, writes typed values
// through one prepared insert, reads them back and checks rollback and commit. It drops t at the
// end, so later steps such as migrations see no leftover table.
void typedRoundTrip(db::Database& database) {
    auto conn = database.acquire();
    conn->execScript("CREATE TABLE t (id INTEGER PRIMARY KEY, amount BIGINT, rate DOUBLE, note TEXT, raw BLOB)");
    auto insert = conn->prepare("INSERT INTO t (amount, rate, note, raw) VALUES (?, ?, ?, ?)");
    // This is 2^53 + 1. A double would round it to 9'007'199'254'740'992, so the exact match when
    // it is read back shows it was stored and returned as a 64-bit integer.
    const std::int64_t big = 9'007'199'254'740'993;  // beyond a double's exact range
    // The note holds quotes, a semicolon and a DROP statement, so getting it back unchanged shows
    // that values are bound as parameters. The blob length 3 is given explicitly because its bytes
    // include a NUL.
    auto r1 = insert->run({big, 0.125, std::string("it's \"quoted\"; DROP TABLE t; --"),
                           db::Blob{std::string("\0\x01\xff", 3)}});
    EXPECT_EQ(r1.affected, 1);
    // Each nullptr binds SQL NULL, which rows[1] later reports through isNull and an empty
    // optText.
    auto r2 = insert->run({std::int64_t{-5}, nullptr, nullptr, nullptr});
    EXPECT_GT(r2.lastInsertId, r1.lastInsertId);

    auto rows = conn->run("SELECT id, amount, rate, note, raw FROM t ORDER BY id").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].i64("amount"), big);
    EXPECT_DOUBLE_EQ(rows[0].f64("rate"), 0.125);
    EXPECT_EQ(rows[0].text("note"), "it's \"quoted\"; DROP TABLE t; --");
    EXPECT_EQ(std::get<db::Blob>(rows[0].at("raw")).bytes, std::string("\0\x01\xff", 3));
    EXPECT_EQ(rows[1].i64("amount"), -5);
    EXPECT_TRUE(rows[1].isNull("note"));
    EXPECT_FALSE(rows[1].optText("note").has_value());

    {
        // There is no commit, so when tx leaves scope the UPDATE is expected to be undone.
        db::Transaction tx(*conn);
        conn->run("UPDATE t SET amount = 0");
    }  // rolled back
    // The sum is big + (-5), which is only possible if the UPDATE to zero did not survive.
    EXPECT_EQ(conn->run("SELECT SUM(amount) AS s FROM t").rows[0].i64("s"), big - 5);
    {
        db::Transaction tx(*conn);
        conn->run("DELETE FROM t WHERE amount < 0");
        tx.commit();
    }
    // The committed DELETE removed the -5 row, leaving the single row holding big.
    EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM t").rows[0].i64("n"), 1);
    // The statement has one placeholder but zero values are bound; this must throw rather than
    // run.
    EXPECT_THROW(conn->run("SELECT * FROM t WHERE id = ?", {}), db::Error);
    conn->execScript("DROP TABLE t");
}

TEST(SqliteDriver, TypedBindingAndTransactions) {
    TempDir dir;
    // None of the nested folders exist yet, so openSqlite is expected to create them before it
    // opens the file.
    auto database = db::openSqlite(dir / "nested/folders/kyd.sqlite");
    typedRoundTrip(*database);
    auto conn = database->acquire();
    // A fresh sqlite database is expected to come up in WAL journal mode, with synchronous at 2
    // and foreign keys switched on.
    EXPECT_EQ(conn->run("PRAGMA journal_mode").rows[0].text("journal_mode"), "wal");
    EXPECT_EQ(conn->run("PRAGMA synchronous").rows[0].i64("synchronous"), 2);  // FULL
    EXPECT_EQ(conn->run("PRAGMA foreign_keys").rows[0].i64("foreign_keys"), 1);
}

TEST(SqliteDriver, FolderThatCannotBeCreatedFailsClearly) {
    TempDir dir;
    kyd::test::writeFile(dir.path() / "file", "x");
    try {
        // "file" is a regular file, so the folder "file/sub" cannot be made and the open must fail
        // with a readable message.
        db::openSqlite(dir / "file/sub/kyd.sqlite");
        FAIL() << "opened below a file";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create the folder"), std::string::npos) << e.what();
    }
}

TEST(SqliteDriver, ForeignKeysAreEnforced) {
    TempDir dir;
    auto database = db::openSqlite(dir / "kyd.sqlite");
    auto conn = database->acquire();
    db::migrate(*conn, db::loadMigrations(kyd::test::sqliteMigrations()));
    try {
        // In a freshly migrated database no company has id 42, so this insert must break the
        // foreign key and fail with code CONSTRAINT.
        conn->run("INSERT INTO locations (company_id, code, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
                  {std::int64_t{42}, std::string("HO"), std::string("Head Office"), std::string("t"),
                   std::string("t")});
        FAIL() << "a branch of a missing company was stored";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), "CONSTRAINT");
    }
}

TEST(Migrations, AppliedOnceAndRecordedWithChecksums) {
    TempDir dir;
    auto migrations = db::loadMigrations(kyd::test::sqliteMigrations());
    ASSERT_FALSE(migrations.empty());
    EXPECT_EQ(migrations[0].version, 1);
    EXPECT_EQ(migrations[0].checksum.size(), 64u);
    auto database = db::openSqlite(dir / "kyd.sqlite");
    auto conn = database->acquire();
    // The first run applies every migration and returns their count; the second returns 0 because
    // each version is already recorded.
    EXPECT_EQ(db::migrate(*conn, migrations), static_cast<int>(migrations.size()));
    EXPECT_EQ(db::migrate(*conn, migrations), 0);
    auto rows = conn->run("SELECT version, name, checksum FROM kyd_schema_migrations ORDER BY version").rows;
    ASSERT_EQ(rows.size(), migrations.size());
    EXPECT_EQ(rows[0].text("checksum"), migrations[0].checksum);
    EXPECT_EQ(rows[0].text("name"), "0001_core.sql");
}

// For each fixture case, the database is built through a writable connection in an inner scope.
// That connection is closed before the file is reopened read-only for classification.
TEST(Migrations, ClassificationOfSqliteFixtures) {
    TempDir newerDir;
    auto known = db::loadMigrations(kyd::test::sqliteMigrations());
    auto newer = kyd::test::newerMigrations(kyd::test::sqliteMigrations(), newerDir);
    for (const auto& k : kyd::test::classificationCases(static_cast<int>(known.size()))) {
        TempDir dir;
        {
            auto database = db::openSqlite(dir / "kyd.sqlite");
            auto conn = database->acquire();
            k.prepare(*conn, known, newer);
        }
        auto conn = db::openSqliteReadOnly(dir / "kyd.sqlite");
        // Only the "pending" case classifies against `newer`, whose one extra migration is then
        // reported as pending while all the real ones count as applied.
        const auto& against = k.classifyWithNewer ? newer : known;
        db::Classification c = db::classify(*conn, against);
        EXPECT_EQ(c.code, k.code) << k.name << ": " << c.detail;
        EXPECT_EQ(c.pending, k.pending) << k.name;
        EXPECT_EQ(c.applied, k.applied) << k.name;
        // total always equals the size of the list being classified against, whatever state the
        // database is in.
        EXPECT_EQ(c.total, static_cast<int>(against.size())) << k.name;
        // Whenever a classification reports that the database is not usable, a migration attempt
        // through a fresh writable connection must be refused with db::Error.
        if (!c.usable()) {
            EXPECT_THROW(
                {
                    auto database = db::openSqlite(dir / "kyd.sqlite");
                    auto rw = database->acquire();
                    db::migrate(*rw, against);
                },
                db::Error)
                << k.name;
        }
    }
}

// Sends the request as JSON text on the input stream. It expects exit status 0 even when the
// operation fails, as the bad cases below show, and returns the parsed reply.
nlohmann::json runSetup(const std::string& op, const nlohmann::json& request) {
    std::istringstream in(request.dump());
    std::ostringstream out;
    EXPECT_EQ(app::setup(op, in, out), 0);
    return nlohmann::json::parse(out.str());
}

TEST(SetupCommand, SqliteInspectNeverCreatesOrChangesTheFile) {
    TempDir dir;
    ::setenv("SQL_MIGRATIONS_DIR", kyd::test::sqliteMigrations().c_str(), 1);
    ::unsetenv("KYD_MIGRATIONS_DIR");

    // The path contains "sub/.." and, in the request below, surrounding spaces. The reply must
    // give the trimmed, normalised dir/new.sqlite.
    const std::string missing = dir / "sub/../new.sqlite";
    auto reply = runSetup("sqlite-inspect", {{"sqlitePath", "  " + missing + "  "}});
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["fileExists"], false);
    EXPECT_EQ(reply["classification"], "EMPTY");
    EXPECT_EQ(reply["sqlitePath"], dir / "new.sqlite");
    const auto total = db::loadMigrations(kyd::test::sqliteMigrations()).size();
    EXPECT_EQ(reply["pendingMigrations"], total);
    EXPECT_EQ(reply["totalMigrations"], total);
    // Inspecting a missing file reports EMPTY with every migration pending, and it does not create
    // the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.sqlite"));

    {
        auto database = db::openSqlite(dir / "kyd.sqlite");
        auto conn = database->acquire();
        db::migrate(*conn, db::loadMigrations(kyd::test::sqliteMigrations()));
    }
    const std::string before = kyd::test::readFile(dir / "kyd.sqlite");
    const auto mtime = std::filesystem::last_write_time(dir / "kyd.sqlite");
    // The operation name is matched after trimming and regardless of case.
    reply = runSetup(" SQLite-Inspect ", {{"sqlitePath", dir / "kyd.sqlite"}});
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["fileExists"], true);
    EXPECT_EQ(reply["classification"], "KYD_CURRENT");
    EXPECT_EQ(reply["appliedMigrations"], total);
    // Unchanged bytes, an unchanged modification time and no -wal file together show that
    // inspecting a current database writes nothing.
    EXPECT_EQ(kyd::test::readFile(dir / "kyd.sqlite"), before);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "kyd.sqlite"), mtime);
    EXPECT_FALSE(std::filesystem::exists(dir / "kyd.sqlite-wal"));

    // A 200-byte text file is used for the NOT_SQLITE case.
    kyd::test::writeFile(dir.path() / "notes.txt", std::string(200, 'x'));
    struct Bad {
        std::string op;
        nlohmann::json request;
        std::string code;
    };
    // The cases cover a blank path, a folder, a non-database file, a non-string path and an
    // unknown operation. They also cover a hyphenated name, a 65-character name, a reserved name
    // and port 70000, which is above 65535.
    const std::vector<Bad> bad = {
        {"sqlite-inspect", {{"sqlitePath", "   "}}, "SQLITE_PATH_REQUIRED"},
        {"sqlite-inspect", {{"sqlitePath", dir.path().string()}}, "SQLITE_PATH_IS_FOLDER"},
        {"sqlite-inspect", {{"sqlitePath", dir / "notes.txt"}}, "NOT_SQLITE"},
        {"sqlite-inspect", {{"sqlitePath", 5}}, "INVALID_REQUEST"},
        {"drop", nlohmann::json::object(), "UNKNOWN_OPERATION"},
        {"create", {{"host", "127.0.0.1"}, {"user", "u"}, {"database", "bad-name"}}, "INVALID_DATABASE_NAME"},
        {"create", {{"host", "127.0.0.1"}, {"user", "u"}, {"database", std::string(65, 'a')}},
         "INVALID_DATABASE_NAME"},
        {"create", {{"host", "127.0.0.1"}, {"user", "u"}, {"database", "SYS"}}, "RESERVED_DATABASE_NAME"},
        {"test", {{"host", "127.0.0.1"}, {"user", "u"}, {"port", 70000}}, "INVALID_REQUEST"},
    };
    for (const auto& b : bad) {
        auto r = runSetup(b.op, b.request);
        EXPECT_EQ(r["ok"], false) << b.request;
        EXPECT_EQ(r["code"], b.code) << b.request;
        EXPECT_TRUE(r["error"].is_string());
    }
    // Text that is not JSON still ends with status 0 and an INVALID_REQUEST reply.
    std::istringstream in("{not json");
    std::ostringstream out;
    EXPECT_EQ(app::setup("test", in, out), 0);
    EXPECT_EQ(nlohmann::json::parse(out.str())["code"], "INVALID_REQUEST");
}

// The json store runs the same round trip and migrations as sqlite. The first tenant is inserted
// outside any transaction, and the second inside one that is never committed.
TEST(JsonStore, KeepsTheSqliteSchemaAndPersistsEveryCommit) {
    TempDir dir;
    const std::string path = dir / "data/kyd.json";
    {
        auto store = db::openJsonStore(path);
        EXPECT_EQ(store->driver(), "json");
        typedRoundTrip(*store);
        auto conn = store->acquire();
        db::migrate(*conn, db::loadMigrations(kyd::test::sqliteMigrations()));
        conn->run("INSERT INTO tenants (name, created_at) VALUES (?, ?)", {std::string("Asha & Co"), std::string("t")});
        db::Transaction tx(*conn);
        conn->run("INSERT INTO tenants (name, created_at) VALUES (?, ?)", {std::string("never"), std::string("t")});
    }  // the second insert was rolled back
    // The file on disk carries the store's format marker.
    auto doc = nlohmann::json::parse(kyd::test::readFile(path));
    EXPECT_EQ(doc["format"], "kyd-json-store");
    auto store = db::openJsonStore(path);
    auto conn = store->acquire();
    // Only the first tenant survives the reopen. The store also classifies as current against the
    // sqlite migrations and reports foreign keys on.
    auto rows = conn->run("SELECT name FROM tenants").rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("name"), "Asha & Co");
    EXPECT_EQ(db::classify(*conn, db::loadMigrations(kyd::test::sqliteMigrations())).code, "KYD_CURRENT");
    EXPECT_EQ(conn->run("PRAGMA foreign_keys").rows[0].i64("foreign_keys"), 1);
}

TEST(JsonStore, DamagedOrForeignFilesAreRefused) {
    TempDir dir;
    // Each pair is file content and the text its error must contain: truncated JSON, JSON without
    // the format marker, schema SQL that is not a CREATE, and schema SQL holding two statements.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"format\":\"kyd-json-store\",\"vers", "not valid JSON"},
        {R"({"hello":"world"})", "is not a KYD json store"},
        {R"({"format":"kyd-json-store","version":1,"schema":[{"type":"table","name":"t","sql":"ATTACH DATABASE 'x' AS y"}],"tables":{}})",
         "not a CREATE statement"},
        {R"({"format":"kyd-json-store","version":1,"schema":[{"type":"table","name":"t","sql":"CREATE TABLE t (a); DROP TABLE t"}],"tables":{}})",
         "more than one statement"},
    };
    for (const auto& [text, message] : cases) {
        kyd::test::writeFile(dir.path() / "kyd.json", text);
        try {
            db::openJsonStore(dir / "kyd.json");
            ADD_FAILURE() << "opened: " << text;
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(kyd::test::readFile(dir.path() / "kyd.json"), text) << "a refused store is left as it was";
    }
}

// The parent seeds n = 0. Each of five rounds then forks a writer that keeps raising n with a 3
// MiB payload, and the parent kills it mid-write.
TEST(JsonStore, KillDuringAWriteLeavesTheOldOrTheNewState) {
    TempDir dir;
    const std::string path = dir / "kyd.json";
    {
        auto store = db::openJsonStore(path);
        auto conn = store->acquire();
        conn->execScript("CREATE TABLE counter (n INTEGER NOT NULL, payload TEXT NOT NULL)");
        conn->run("INSERT INTO counter (n, payload) VALUES (0, '')");
    }
    for (int round = 0; round < 5; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            try {
                auto store = db::openJsonStore(path);
                auto conn = store->acquire();
                // `i` picks the payload letter, so consecutive writes fill the payload with
                // different letters.
                for (std::int64_t i = 1;; ++i) {
                    const std::int64_t start = conn->run("SELECT n FROM counter").rows[0].i64("n");
                    db::Transaction tx(*conn);
                    // A few megabytes per write, so that the kill lands inside one.
                    conn->run("UPDATE counter SET n = ?, payload = ?",
                              {start + 1, std::string(3 * 1024 * 1024, static_cast<char>('a' + i % 26))});
                    const std::int64_t next = start + 1;
                    // The writer announces the value it is about to commit before committing it,
                    // so each announcement arrives only after the previous commit has finished.
                    if (::write(fds[1], &next, sizeof next) != sizeof next) ::_exit(3);
                    tx.commit();
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(fds[1]);
        // Kill the writer as it begins its (round + 2)-th write.
        std::int64_t about = 0;
        // After round + 2 announcements, `about` is being committed and `about - 1` is already on
        // disk.
        for (int seen = 0; seen < round + 2; ++seen) {
            ASSERT_EQ(::read(fds[0], &about, sizeof about), static_cast<ssize_t>(sizeof about));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        // The writer must have died from the kill, not from exit codes 2 or 3 after an error.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;

        auto store = db::openJsonStore(path);  // must parse
        auto conn = store->acquire();
        auto row = conn->run("SELECT n, payload FROM counter").rows.at(0);
        const std::int64_t n = row.i64("n");
        // Each round starts from whatever n the previous round left, so on disk n is either
        // `about` or `about - 1`.
        EXPECT_TRUE(n == about || n == about - 1) << "round " << round << ": n=" << n << " about=" << about;
        const std::string payload = row.text("payload");
        // The payload is empty (the seed) or a single letter repeated throughout. A mix of letters
        // would mean two writes were interleaved in the file.
        EXPECT_TRUE(payload.empty() || payload.find_first_not_of(payload[0]) == std::string::npos);
    }
}

}  // namespace
