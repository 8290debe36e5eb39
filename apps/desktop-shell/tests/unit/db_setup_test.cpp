/*
 * Tests the desktop database setup runner. Operation names and request JSON are checked directly.
 * After that, a shell script stands in for the Node.js setup script, so each test controls what
 * the child prints, how it exits and what it can see. Each test builds a Runner, whose scoped
 * environment variables point the runner at a temporary install folder and a temporary user-data
 * folder. Replies are flattened by text() into "ok ..." or "error ..." strings, so one string
 * comparison checks both the status and the message. The bridge tests go through dispatchText with
 * a FakeShell to cover how command arguments are parsed.
 */
#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "fake_shell.hpp"
#include "platform/text.hpp"
#include "setup/db_setup.hpp"
#include "test_support.hpp"

using namespace kyd;
using namespace kyd::setup;
namespace fs = std::filesystem;

namespace {

// Puts the reply's status in front of its text, so an expectation such as "ok {...}" fails if
// either the flag or the body differs.
std::string text(const bridge::Reply& r) { return (r.ok ? "ok " : "error ") + r.text; }

// The runner with stand-ins: /bin/sh as the Node.js runtime runs the setup
// "script", a shell script; the package is a plain folder beside sql/ and
// migrations-sqlite/.
struct Runner {
    test::TempDir userData;
    // Member order matters here: script, package and every ScopedEnv initialiser read TempDir
    // paths from members declared earlier, which are already built at that point.
    test::ScopedEnv userDataEnv{"KYD_DESKTOP_USER_DATA", userData.path.string()};
    test::TempDir install;
    fs::path script = install.path / "scripts/desktop-db-setup.mjs";
    fs::path package = install.path / "api";
    // With /bin/sh as the runtime, the runner's command runs the .mjs file as a shell script.
    test::ScopedEnv node{"KYD_NODE_PATH", "/bin/sh"};
    test::ScopedEnv scriptEnv{"KYD_DESKTOP_DB_SETUP_SCRIPT", script.string()};
    test::ScopedEnv packageEnv{"KYD_API_PACKAGE", package.string()};

    // Creates the package folder and both migrations folders. The environment test expects
    // canonical install/sql for normal operations and install/migrations-sqlite for
    // sqlite-inspect.
    Runner() {
        fs::create_directories(package);
        fs::create_directories(install.path / "sql");
        fs::create_directories(install.path / "migrations-sqlite");
    }
    // The script reads its request first, as the real one does (a script
    // that exits before the request is written fails the write instead).
    void setupScript(const std::string& body) { test::writeFile(script, "[ -n \"$KEEP_STDIN\" ] || cat >/dev/null\n" + body + "\n"); }
    // Runs the operation and returns the flattened reply. The default payload has no members set,
    // which serialises as {}.
    std::string run(const std::string& op, const DbSetupPayload& p = {}) { return text(runDesktopDbSetup(op, p)); }
};

}  // namespace

// Operation names are trimmed and lowercased before matching. Names that don't match, such as
// drop, the empty string, or sqlite inspect written with a space, give no value.
TEST(DbSetup, OperationAndRequest) {
    // An empty optional in out marks a name that must be rejected.
    struct Case { const char* in; std::optional<std::string> out; } cases[] = {
        {" Inspect ", "inspect"}, {"TEST", "test"},  {"list", "list"},    {"create\n", "create"},
        {"SQLite-Inspect", "sqlite-inspect"},        {"drop", {}},        {"", {}},
        {"sqlite inspect", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseOperation(c.in), c.out) << c.in;
    // The sqlite variant reads migrations-sqlite, while inspect reads sql.
    EXPECT_STREQ(migrationsSubfolderFor("sqlite-inspect"), "migrations-sqlite");
    EXPECT_STREQ(migrationsSubfolderFor("inspect"), "sql");

    DbSetupPayload p;
    // Unset members are left out of the request instead of being written as null, so an empty
    // payload is just {}.
    EXPECT_EQ(setupRequest(p), "{}");
    p.host = "db.local";
    p.port = 3306;
    p.user = "root";
    p.password = "p\"w";
    // Keys come out sorted (host, password, port, user) rather than in assignment order. The quote
    // inside the password is escaped, and port is a bare number.
    EXPECT_EQ(setupRequest(p), R"({"host":"db.local","password":"p\"w","port":3306,"user":"root"})");
    p = {};
    p.sqlitePath = "C:\\data\\k\u00e9.sqlite";
    p.database = "kyd";
    EXPECT_EQ(setupRequest(p), "{\"database\":\"kyd\",\"sqlitePath\":\"C:\\\\data\\\\k\u00e9.sqlite\"}");

    EXPECT_EQ(platform::exitCodeText(2), "exit code: 2");
    // Exit code 2 prints in decimal, whereas 0xC0000005 prints in lowercase hex with a 0x prefix.
    EXPECT_EQ(platform::exitCodeText(0xC0000005u), "exit code: 0xc0000005");
}

// Each case gives a fresh Runner a different script body and checks how the child's stdout, stderr
// and exit status turn into the reply.
TEST(DbSetup, ReplyRules) {
    std::string longError;
    // Builds 1000 characters alternating x with the two-byte é. The reply's truncation of stderr
    // must equal utf8Prefix(longError, 400), including where an é falls at the cut.
    for (int i = 0; i < 1000; ++i) longError += (i % 2 ? "\u00e9" : "x");
    // Although named plain200, the string is 300 bytes long, so the invalid-JSON detail shows
    // stdout cut to its first 200.
    std::string plain200(300, 'p');
    // Cases: a top-level password key is removed and the other keys sorted. An array is passed
    // through unchanged. Valid JSON gives an ok reply even with exit 3. With no output, the exit
    // code or signal is reported, even for exit 0. On failure, stderr is used, truncated. Invalid
    // JSON adds trimmed detail, taken from stderr when there is any, otherwise from stdout.
    struct Case { std::string body; std::string expected; } cases[] = {
        {R"(printf '{"ok":true,"databases":["a","b"],"password":"secret"}')",
         R"(ok {"databases":["a","b"],"ok":true})"},
        {R"(printf '  [1,{"password":"kept in arrays"}]\n')", R"(ok [1,{"password":"kept in arrays"}])"},
        {R"(printf '{"ok":false,"error":"Access denied","code":"ACCESS_DENIED"}'; exit 3)",
         R"(ok {"code":"ACCESS_DENIED","error":"Access denied","ok":false})"},
        {"exit 2", "error Desktop DB setup exited with status exit code: 2"},
        {"exit 0", "error Desktop DB setup exited with status exit code: 0"},
        {"kill -9 $$", "error Desktop DB setup exited with status signal: 9"},
        {"printf '%s' '" + longError + "' >&2; exit 1", "error " + platform::utf8Prefix(longError, 400)},
        {"echo 'hello there'", "error Desktop DB setup returned invalid JSON. hello there"},
        {"echo '" + plain200 + "'", "error Desktop DB setup returned invalid JSON. " + plain200.substr(0, 200)},
        {"echo 'not json'; echo '  trace line  ' >&2", "error Desktop DB setup returned invalid JSON. trace line"},
    };
    for (const auto& c : cases) {
        // A new Runner per case gives each script its own folders and environment.
        Runner r;
        r.setupScript(c.body);
        EXPECT_EQ(r.run("list"), c.expected) << c.body;
    }
}

// The script writes its arguments, working folder, stdin and selected environment variables into
// seen.txt and then answers {"ok":true}. The expected file pins down how the runner invokes it.
TEST(DbSetup, ScriptSeesOperationRequestAndEnvironment) {
    Runner r;
    fs::path seen = r.install.path / "seen.txt";
    // KEEP_STDIN makes the script skip its leading cat, so the later $(cat) captures the request
    // itself.
    test::ScopedEnv keep("KEEP_STDIN", "1");
    r.setupScript("{ echo \"args=$0 $1 $#\"; echo \"cwd=$(pwd)\"; echo \"stdin=$(cat)\";"
                  " env | grep -E '^(KYD_DESKTOP_USER_DATA|KYD_API_PACKAGE|KYD_DESKTOP_LOCAL|SQL_MIGRATIONS_DIR|"
                  "KYD_SIDECAR_SQL_MIGRATIONS_DIR)=' | sort; } > \"" + seen.string() + "\"\n"
                  "printf '{\"ok\":true}'");
    DbSetupPayload p;
    p.host = "h";
    p.port = 3306;
    p.user = "u";
    p.password = "pw";
    // " Inspect " is normalised to inspect before it reaches the script.
    EXPECT_EQ(r.run(" Inspect ", p), R"(ok {"ok":true})");
    std::string sql = fs::canonical(r.install.path / "sql").string();
    // $0 is the script path and the operation is the only argument. The script runs in its own
    // folder, and stdin holds the sorted-key request. Both migrations variables name the canonical
    // sql folder. KYD_DESKTOP_LOCAL is absent, because the grep would have listed it if it were
    // set.
    EXPECT_EQ(test::readFile(seen), "args=" + r.script.string() + " inspect 1\n"
                                    "cwd=" + r.script.parent_path().string() + "\n"
                                    "stdin={\"host\":\"h\",\"password\":\"pw\",\"port\":3306,\"user\":\"u\"}\n"
                                    "KYD_API_PACKAGE=" + r.package.string() + "\n"
                                    "KYD_DESKTOP_USER_DATA=" + r.userData.path.string() + "\n"
                                    "KYD_SIDECAR_SQL_MIGRATIONS_DIR=" + sql + "\n"
                                    "SQL_MIGRATIONS_DIR=" + sql + "\n");

    // A name that fails normalisation yields this fixed error text.
    EXPECT_EQ(r.run("drop", p), "error Invalid desktop DB setup operation");

    // Through the bridge: the command picks the operation; null members are absent.
    sidecar::SidecarState state;
    // The bridge context needs a sidecar state and a window shell; FakeShell supplies the shell
    // without a display.
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    // The command name chooses sqlite-inspect. The null user is dropped, so the request holds only
    // sqlitePath.
    EXPECT_EQ(text(bridge::dispatchText(ctx, "desktop_sqlite_inspect", R"({"payload":{"sqlitePath":"/x/k.db","user":null}})")),
              R"(ok {"ok":true})");
    // For sqlite-inspect, the migrations variables point at migrations-sqlite instead of sql.
    std::string migrations = fs::canonical(r.install.path / "migrations-sqlite").string();
    std::string got = test::readFile(seen);
    EXPECT_NE(got.find("args=" + r.script.string() + " sqlite-inspect 1\n"), std::string::npos) << got;
    EXPECT_NE(got.find("stdin={\"sqlitePath\":\"/x/k.db\"}\n"), std::string::npos) << got;
    EXPECT_NE(got.find("SQL_MIGRATIONS_DIR=" + migrations + "\n"), std::string::npos) << got;
    // Each remaining command maps to its operation name. The search looks for " op 1" on the args
    // line written by the latest run.
    for (auto [command, op] : {std::pair{"desktop_db_test", "test"}, std::pair{"desktop_db_list", "list"},
                               std::pair{"desktop_db_create", "create"}, std::pair{"desktop_db_inspect", "inspect"}}) {
        EXPECT_EQ(text(bridge::dispatchText(ctx, command, R"({"payload":{"host":"h","port":3306,"user":null}})")),
                  R"(ok {"ok":true})");
        EXPECT_NE(test::readFile(seen).find(std::string(" ") + op + " 1\n"), std::string::npos) << command;
    }
}

// Payload validation happens in the bridge. The cases are: a port of 70000, a fractional port, a
// port given as a string, a payload that is an array, and no payload at all. Each must be rejected
// with the invalid-args prefix.
TEST(DbSetup, BridgeRefusesBadPayloadsBeforeAnythingStarts) {
    Runner r;
    fs::path marker = r.install.path / "ran";
    r.setupScript("touch \"" + marker.string() + "\"; printf '{}'");
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    for (const char* args : {R"({"payload":{"port":70000}})", R"({"payload":{"port":3306.5}})",
                             R"({"payload":{"port":"3306"}})", R"({"payload":[]})", R"({})"}) {
        bridge::Reply reply = bridge::dispatchText(ctx, "desktop_db_test", args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_TRUE(reply.text.starts_with("invalid args `payload` for command `desktop_db_test`: ")) << reply.text;
    }
    // The script creates the marker before it prints, so the marker's absence shows that none of
    // the five calls launched it.
    EXPECT_FALSE(fs::exists(marker));
}

// Covers two ways a setup run fails before any script output: a runtime that can't be started, and
// an API package that can't be found.
TEST(DbSetup, MissingPiecesAreReported) {
    Runner r;
    r.setupScript("printf '{}'");
    {
        fs::path notRunnable = r.install.path / "node-file";
        // Starting the empty file fails, and the OS error text (here Permission denied) follows
        // the runtime path in the message.
        test::writeFile(notRunnable, "");
        test::ScopedEnv node("KYD_NODE_PATH", notRunnable.string());
        EXPECT_EQ(r.run("test"), "error Failed to start desktop DB setup with Node runtime " + notRunnable.string() +
                                     ": Permission denied");
    }
    {
        // The override names a folder that doesn't exist. With the working folder moved into the
        // temporary install, no package is found anywhere the lookup tries.
        test::ScopedEnv noPackage("KYD_API_PACKAGE", (r.install.path / "missing").string());
        fs::path cwd = fs::current_path();
        // Moving the working folder keeps relative candidates such as apps/api from reaching a
        // package outside the temporary install.
        fs::current_path(r.install.path);
        std::string got = r.run("test");
        // Restored straight after the run, so later tests work from the original folder.
        fs::current_path(cwd);
        EXPECT_EQ(got, "error Embedded Local API package is missing. Reinstall KYD Desktop, or set KYD_API_PACKAGE.");
    }
}
