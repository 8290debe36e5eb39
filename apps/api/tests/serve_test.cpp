// `kyd-api serve` as a process: settings, migrations at start, refusal to
// start on a database that must not be migrated, graceful stop on SIGTERM.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "db/drivers.hpp"
#include "db/migrations.hpp"
#include "support.hpp"

namespace {

using kyd::test::TempDir;

// A started child process: its pid, which stays -1 until the fork, and the paths of the files its
// stdout and stderr are redirected to, so tests can read them after it ends.
struct Child {
    pid_t pid = -1;
    std::string out, err;
};

// Forks and execs KYD_API_BINARY with args. The parent returns at once without waiting. In the
// child, five settings variables are removed first so the test's own environment cannot choose the
// user-data folder, migrations or driver. Then env is applied. Exit code 120 means the output
// files could not be opened, and 127 means execv itself failed.
Child spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            const TempDir& dir) {
    Child c;
    c.out = dir / "stdout.txt";
    c.err = dir / "stderr.txt";
    c.pid = ::fork();
    if (c.pid == 0) {
        for (const char* v : {"KYD_DESKTOP_USER_DATA", "SQL_MIGRATIONS_DIR", "KYD_SIDECAR_SQL_MIGRATIONS_DIR",
                              "KYD_MIGRATIONS_DIR", "KYD_DB_DRIVER"}) {
            ::unsetenv(v);
        }
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        if (!std::freopen(c.out.c_str(), "w", stdout) || !std::freopen(c.err.c_str(), "w", stderr)) ::_exit(120);
        std::vector<char*> argv;
        std::string bin = KYD_API_BINARY;
        argv.push_back(bin.data());
        // execv wants mutable char pointers, and args is const, so a local copy supplies them. The
        // copy lives until execv replaces the process image.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        // execv needs the argument array to end with a null pointer.
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    return c;
}

// Waits for the port file or the end of the process; returns the port or -1.
int waitForPort(const Child& c, const std::string& portFile, int* exitStatus) {
    // With a 10 ms sleep per round, 3000 rounds give up after roughly 30 seconds.
    for (int i = 0; i < 3000; ++i) {  // a bound against hanging, not a timing check
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has ended, and it reaps the
        // child at that point. The caller gets the exit status and -1, which means the process
        // stopped before it ever wrote a port.
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
            *exitStatus = status;
            return -1;
        }
        // The file's whole text goes to stoi, which reads the leading digits as the port.
        if (std::filesystem::exists(portFile)) return std::stoi(kyd::test::readFile(portFile));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Blocks until the child ends and returns the raw wait status for WIFEXITED and WEXITSTATUS.
int finish(const Child& c) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return status;
}

// The driver value " SQLite " is padded and mixed-case, yet /health must report "sqlite". The
// relative sqlitePath must resolve inside the user-data folder, whose name contains a space.
TEST(Serve, LocalModeReadsLocalDbJsonMigratesAndStopsOnSigterm) {
    TempDir dir;
    const auto ud = dir.path() / "user data";
    kyd::test::writeFile(ud / "config" / "local-db.json",
                         R"({"driver":" SQLite ","sqlitePath":"books/kyd.sqlite","password":"unused"})");
    const std::string portFile = (ud / "sidecar-port.txt").string();
    // Port 0 lets the operating system choose a port. The test learns the chosen port only from
    // the port file.
    Child c = spawn({"serve", "--host", "127.0.0.1", "--port", "0", "--port-file", portFile},
                    {{"KYD_DESKTOP_USER_DATA", ud.string()}, {"SQL_MIGRATIONS_DIR", kyd::test::sqliteMigrations()}},
                    dir);
    int status = 0;
    int port = waitForPort(c, portFile, &status);
    // If the port never appeared, the child's stderr is printed to explain the failure.
    ASSERT_GT(port, 0) << kyd::test::readFile(c.err);
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true,"runtime":"desktop","driver":"sqlite"})");
    // The database was created at user-data/books/kyd.sqlite, which shows the relative sqlitePath
    // was resolved against KYD_DESKTOP_USER_DATA.
    EXPECT_TRUE(std::filesystem::exists(ud / "books" / "kyd.sqlite"));

    ::kill(c.pid, SIGTERM);
    // A normal exit with status 0 is required. Being killed by the signal would fail WIFEXITED.
    status = finish(c);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The database is opened read-only after the stop. Its migration-table row count must equal
    // the number of migration files loaded from the source folder, so every migration was recorded
    // once.
    auto conn = kyd::db::openSqliteReadOnly((ud / "books" / "kyd.sqlite").string());
    EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM kyd_schema_migrations").rows[0].i64("n"),
              static_cast<std::int64_t>(kyd::db::loadMigrations(kyd::test::sqliteMigrations()).size()));
}

// This test forks by hand rather than using spawn, because the binary runs from a copied location.
// Only stderr is redirected here.
TEST(Serve, DefaultMigrationsFolderIsFoundInTheStagedLayout) {
    // <stage>/resources/sidecar/api/bin/kyd-api finds ../../migrations-sqlite.
    TempDir dir;
    const auto sidecar = dir.path() / "resources" / "sidecar";
    std::filesystem::create_directories(sidecar / "api" / "bin");
    std::filesystem::copy_file(KYD_API_BINARY, sidecar / "api" / "bin" / "kyd-api");
    std::filesystem::copy(kyd::test::sqliteMigrations(), sidecar / "migrations-sqlite");
    const std::string portFile = dir / "port";
    // In the web runtime the database comes from --sqlite-path, not from any user-data file.
    std::vector<std::string> args = {"serve",         "--runtime", "web",    "--port", "0", "--sqlite-path",
                                     dir / "kyd.sqlite", "--port-file", portFile};
    Child c;
    c.err = dir / "stderr.txt";
    c.pid = ::fork();
    if (c.pid == 0) {
        ::unsetenv("SQL_MIGRATIONS_DIR");
        ::unsetenv("KYD_MIGRATIONS_DIR");
        ::unsetenv("KYD_SIDECAR_SQL_MIGRATIONS_DIR");
        if (!std::freopen(c.err.c_str(), "w", stderr)) ::_exit(120);
        std::string bin = (sidecar / "api" / "bin" / "kyd-api").string();
        std::vector<char*> argv = {bin.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    int port = waitForPort(c, portFile, &status);
    ASSERT_GT(port, 0) << kyd::test::readFile(c.err);
    httplib::Client client("127.0.0.1", port);
    // With --runtime web the health route is /api/health, whereas the local test above uses
    // /health.
    auto res = client.Get("/api/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true,"runtime":"web","driver":"sqlite"})");
    ::kill(c.pid, SIGTERM);
    finish(c);
}

// Each case builds its own folder state and returns extra options. The process must exit non-zero
// with the expected text in stderr and must never write the port file, so the refusal happens
// before the server listens.
TEST(Serve, RefusesToStartWithAClearMessage) {
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(const TempDir&)> setup;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not_kyd",
         [](const TempDir& d) {
             auto database = kyd::db::openSqlite(d / "kyd.sqlite");
             // The database holds an unrelated table and no migrations table, which is expected to
             // be reported as NOT_KYD.
             database->acquire()->execScript("CREATE TABLE invoices (id INTEGER PRIMARY KEY)");
             return std::vector<std::string>{"--sqlite-path", d / "kyd.sqlite", "--migrations",
                                             kyd::test::sqliteMigrations()};
         },
         "NOT_KYD"},
        {"unknown_version",
         [](const TempDir& d) {
             auto database = kyd::db::openSqlite(d / "kyd.sqlite");
             // The migrations table records version 999, which is not in the migrations folder, so
             // it is expected to be reported as KYD_UNKNOWN_VERSION.
             database->acquire()->execScript(
                 "CREATE TABLE kyd_schema_migrations (version BIGINT PRIMARY KEY, name TEXT, checksum TEXT, "
                 "applied_at TEXT); INSERT INTO kyd_schema_migrations VALUES (999, '0999_x.sql', 'x', 't')");
             return std::vector<std::string>{"--sqlite-path", d / "kyd.sqlite", "--migrations",
                                             kyd::test::sqliteMigrations()};
         },
         "KYD_UNKNOWN_VERSION"},
        {"bad_sqlite_path",
         [](const TempDir& d) {
             // A regular file sits where a parent folder of the database path would have to be
             // created.
             kyd::test::writeFile(d.path() / "plain-file", "x");
             return std::vector<std::string>{"--sqlite-path", d / "plain-file/sub/kyd.sqlite", "--migrations",
                                             kyd::test::sqliteMigrations()};
         },
         "cannot create the folder"},
        {"no_migrations",
         [](const TempDir& d) {
             return std::vector<std::string>{"--sqlite-path", d / "kyd.sqlite", "--migrations", d / "missing"};
         },
         "migrations folder not found"},
        {"bad_driver", [](const TempDir&) { return std::vector<std::string>{"--driver", "postgres"}; },
         "unknown database driver"},
    };
    // A fresh TempDir per case keeps one case's database or port file from affecting the next.
    for (const auto& k : cases) {
        TempDir dir;
        std::vector<std::string> args = {"serve", "--port", "0", "--port-file", dir / "port"};
        for (auto& a : k.setup(dir)) args.push_back(a);
        // An empty env list leaves only spawn's clearing of the settings variables, so every
        // setting comes from the options.
        Child c = spawn(args, {}, dir);
        int status = finish(c);
        ASSERT_TRUE(WIFEXITED(status)) << k.name;
        EXPECT_NE(WEXITSTATUS(status), 0) << k.name;
        const std::string err = kyd::test::readFile(c.err);
        EXPECT_NE(err.find(k.message), std::string::npos) << k.name << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(dir / "port")) << k.name;
    }
}

}  // namespace
