// Where `serve` takes its settings from: options, then environment, then
// (Local mode) config/local-db.json of the user-data folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/settings.hpp"
#include "support.hpp"

namespace {

using kyd::app::resolveServeSettings;
using kyd::app::ServeSettings;

// Before and after each test, every variable in kVars is removed, so a result depends only on what
// the test sets. KYD_DESKTOP_USER_DATA is then pointed at this test's own temp folder.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVars) ::unsetenv(v);
        ::setenv("KYD_DESKTOP_USER_DATA", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : kVars) ::unsetenv(v);
    }
    // Writes config/local-db.json in the user-data folder, creating config as needed. Each call
    // overwrites the previous contents.
    void localDb(const std::string& json) { kyd::test::writeFile(dir_.path() / "config" / "local-db.json", json); }

    // All thirteen variables resolveServeSettings may consult. They are cleared in SetUp and
    // TearDown.
    static constexpr const char* kVars[] = {"KYD_DESKTOP_USER_DATA", "KYD_DB_DRIVER",      "KYD_SQLITE_PATH",
                                            "KYD_JSON_STORE_PATH",   "KYD_MYSQL_HOST",     "KYD_MYSQL_PORT",
                                            "KYD_MYSQL_USER",        "KYD_MYSQL_PASSWORD", "KYD_MYSQL_DATABASE",
                                            "SQL_MIGRATIONS_DIR",    "KYD_MIGRATIONS_DIR", "KYD_CORS_ORIGINS",
                                            "KYD_SIDECAR_SQL_MIGRATIONS_DIR"};
    kyd::test::TempDir dir_;
};

// The driver text is trimmed and lowercased. sqlitePath alone implies sqlite and jsonStorePath
// alone implies json. Defaults are data/kyd.sqlite and data/kyd.json, and "postgres" with host,
// user and database resolves to mysql.
TEST_F(SettingsTest, LocalDbJsonDecidesTheDriverAndItsSettings) {
    struct Case {
        std::string localDb;
        std::string driver;
        std::string path;  // expected sqlite or json path, relative to the user-data folder
    };
    const std::vector<Case> cases = {
        {R"({"driver":" SQLite "})", "sqlite", "data/kyd.sqlite"},
        {R"({"sqlitePath":"books/a.sqlite"})", "sqlite", "books/a.sqlite"},
        {R"({"jsonStorePath":"j/kyd.json"})", "json", "j/kyd.json"},
        {R"({"driver":"json"})", "json", "data/kyd.json"},
        {R"({"driver":"postgres","host":"db","user":"u","database":"d"})", "mysql", ""},
    };
    for (const auto& k : cases) {
        localDb(k.localDb);
        ServeSettings s = resolveServeSettings({});
        EXPECT_EQ(s.driver, k.driver) << k.localDb;
        // The server block carries the same driver as the top-level field.
        EXPECT_EQ(s.server.driver, k.driver);
        if (k.driver == "sqlite") {
            EXPECT_EQ(s.sqlitePath, (dir_.path() / k.path).string());
        } else if (k.driver == "json") {
            EXPECT_EQ(s.jsonStorePath, (dir_.path() / k.path).string());
        }
    }
}

// In the file, the port is a string ("3307") and is parsed to a number, and the host " db.lan " is
// trimmed.
TEST_F(SettingsTest, MysqlFromLocalDbJsonWithEnvironmentAndOptionsWinning) {
    localDb(R"({"driver":"mysql","host":" db.lan ","port":"3307","user":"kyd","password":"from-file","database":"books"})");
    ServeSettings s = resolveServeSettings({});
    EXPECT_EQ(s.mysql.host, "db.lan");
    EXPECT_EQ(s.mysql.port, 3307u);
    EXPECT_EQ(s.mysql.password, "from-file");
    EXPECT_EQ(s.mysql.database, "books");

    ::setenv("KYD_MYSQL_PASSWORD", "from-env", 1);
    ::setenv("KYD_MYSQL_DATABASE", "env_db", 1);
    // Precedence is option over environment over file. The database resolves to cli_db, not env_db
    // or books, and the port to 3310, not 3307. The password comes from the environment because no
    // option supplies it.
    s = resolveServeSettings({"--mysql-database", "cli_db", "--mysql-port", "3310"});
    EXPECT_EQ(s.mysql.password, "from-env");
    EXPECT_EQ(s.mysql.database, "cli_db");
    EXPECT_EQ(s.mysql.port, 3310u);
    // The password is never taken from the command line.
    EXPECT_THROW(resolveServeSettings({"--mysql-password", "x"}), std::invalid_argument);
}

// With --runtime web, the mysql settings in local-db.json are ignored and the driver follows
// --sqlite-path or --json-path.
TEST_F(SettingsTest, WebEditionIgnoresTheDesktopFiles) {
    localDb(R"({"driver":"mysql","host":"db"})");
    ServeSettings s = resolveServeSettings({"--runtime", "web", "--sqlite-path", "/srv/kyd.sqlite"});
    EXPECT_EQ(s.driver, "sqlite");
    EXPECT_EQ(s.sqlitePath, "/srv/kyd.sqlite");
    EXPECT_EQ(s.server.runtime, "web");
    ::setenv("KYD_CORS_ORIGINS", "https://a.example, https://b.example", 1);
    s = resolveServeSettings({"--runtime", "web", "--json-path", "/srv/kyd.json", "--cors-origin", "https://c.example"});
    EXPECT_EQ(s.driver, "json");
    // The origin from --cors-origin comes first. Then come the comma-separated environment
    // origins, with the space after each comma removed.
    EXPECT_EQ(s.server.corsOrigins,
              (std::vector<std::string>{"https://c.example", "https://a.example", "https://b.example"}));
}

// Precedence is --migrations, then SQL_MIGRATIONS_DIR, then KYD_SIDECAR_SQL_MIGRATIONS_DIR, then
// KYD_MIGRATIONS_DIR. With none of them set, the staged folder for the driver is used, and for
// mysql that folder is named "sql".
TEST_F(SettingsTest, MigrationsFolderOrder) {
    localDb(R"({"driver":"sqlite"})");
    ::setenv("KYD_MIGRATIONS_DIR", "/c", 1);
    EXPECT_EQ(resolveServeSettings({}).migrationsDir, "/c");
    ::setenv("KYD_SIDECAR_SQL_MIGRATIONS_DIR", "/b", 1);
    EXPECT_EQ(resolveServeSettings({}).migrationsDir, "/b");
    ::setenv("SQL_MIGRATIONS_DIR", "/a", 1);
    EXPECT_EQ(resolveServeSettings({}).migrationsDir, "/a");
    EXPECT_EQ(resolveServeSettings({"--migrations", "/cli"}).migrationsDir, "/cli");
    ::unsetenv("SQL_MIGRATIONS_DIR");
    ::unsetenv("KYD_SIDECAR_SQL_MIGRATIONS_DIR");
    ::unsetenv("KYD_MIGRATIONS_DIR");
    EXPECT_EQ(resolveServeSettings({}).migrationsDir, kyd::app::stagedMigrationsDir("sqlite"));
    EXPECT_EQ(std::filesystem::path(kyd::app::stagedMigrationsDir("mysql")).filename(), "sql");
}

// Each case must throw invalid_argument. The cases are a top-level array, malformed JSON, mysql
// without user or database, a port above 65535, an unknown runtime, and an unknown option.
TEST_F(SettingsTest, BadSettingsAreRefusedWithAMessage) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"[1,2]", {}},
        {"{not json", {}},
        {R"({"driver":"mysql","host":"db"})", {}},  // no user or database
        {R"({"driver":"sqlite"})", {"--port", "70000"}},
        {R"({"driver":"sqlite"})", {"--runtime", "cloud"}},
        {R"({"driver":"sqlite"})", {"--bogus"}},
    };
    for (const auto& [file, args] : cases) {
        localDb(file);
        EXPECT_THROW(resolveServeSettings(args), std::invalid_argument) << file;
    }
}

}  // namespace
