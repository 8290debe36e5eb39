/*
 * Tests the embedded Local API lifecycle. It covers parsing health replies and probing them over
 * real loopback sockets, and finding a running server through the stored URL and the port file. It
 * also covers adopting that server at startup, stopping the process tree named in the pid file,
 * and starting a server through ensureLocalApi. LoopbackServer plays the API and records each
 * request it receives. UserData points KYD_DESKTOP_USER_DATA at a temporary folder for
 * local-db.json, the port file and the pid file, and Launch adds a shell script as the starter.
 * The stop tests fork real processes and read /proc.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app/hooks.hpp"
#include "bridge/commands.hpp"
#include "fake_shell.hpp"
#include "loopback_server.hpp"
#include "platform/process.hpp"
#include "sidecar/local_api.hpp"
#include "test_support.hpp"

using namespace kyd;
using namespace kyd::sidecar;
namespace fs = std::filesystem;
using Mode = test::LoopbackServer::Mode;

namespace {

// Written with spaces after the colons, with runtime desktop and driver sqlite. This is the reply
// that discovery adopts when sqlite is configured.
const std::string kDesktopSqlite = R"({"ok": true, "runtime": "desktop", "driver": "sqlite"})";
// Parses as runtime unknown with an empty driver, which the discovery and launch tests treat
// differently from desktop.
const std::string kNoRuntime = R"({"ok":true})";
// Rejection text from load_sidecar_port_from_file when no candidate is adopted.
const std::string kNotAdopted = "No embedded Local API is running yet \u2014 call ensure_local_api after MySQL setup";

// Renders a parsed health as runtime/driver, or absent when parsing or probing gave nothing.
std::string describe(const std::optional<HealthInfo>& h) {
    return h ? h->runtime + "/" + h->driver : "absent";
}

std::string text(const bridge::Reply& r) { return (r.ok ? "ok " : "error ") + r.text; }

// A fresh user-data folder with optional local-db.json and port file.
struct UserData {
    test::TempDir dir;
    // dir is built before env, so the variable names a folder that already exists.
    test::ScopedEnv env{"KYD_DESKTOP_USER_DATA", dir.path.string()};
    // Writes config/local-db.json, whose driver decides which running server may be adopted; with
    // no file, mysql counts as configured.
    void localDb(const std::string& json) { test::writeFile(dir.path / "config/local-db.json", json); }
    void portFile(const std::string& t) { test::writeFile(dir.path / "sidecar-port.txt", t); }
    void pidFile(const std::string& t) { test::writeFile(dir.path / "sidecar-pid.txt", t); }
    bool hasPidFile() const { return fs::exists(dir.path / "sidecar-pid.txt"); }
};

}  // namespace

// Scheme, path and trailing slashes are dropped. A port that is missing, non-numeric or out of
// range (like 70000) falls back to 80, while a leading + is accepted.
TEST(HealthProbe, TargetFromBaseUrl) {
    struct Case { const char* url; const char* host; int port; } cases[] = {
        {"http://127.0.0.1:52341", "127.0.0.1", 52341},
        {"http://127.0.0.1:52341///", "127.0.0.1", 52341},
        {"https://localhost:8443/api/v1", "localhost", 8443},
        {"http://127.0.0.1:abc", "127.0.0.1", 80},
        {"http://127.0.0.1", "127.0.0.1", 80},
        {"http://127.0.0.1:70000", "127.0.0.1", 80},
        {"127.0.0.1:9000", "127.0.0.1", 9000},
        {"http://h:+81", "h", 81},
    };
    for (const auto& c : cases) {
        ProbeTarget t = probeTarget(c.url);
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
    }
}

// The body begins after the first blank line, either \r\n\r\n or \n\n, or is the whole reply when
// there is none. "ok": true passes but "ok" : true does not. A missing runtime reads as unknown,
// and a missing driver as empty.
TEST(HealthProbe, ReplyRules) {
    struct Case { std::string reply; const char* expected; } cases[] = {
        {test::httpReply(R"({"ok":true,"runtime":"desktop","driver":"sqlite"})"), "desktop/sqlite"},
        {test::httpReply(kDesktopSqlite), "desktop/sqlite"},
        {test::httpReply(R"({"ok":true,"runtime":"web","driver":"mysql"})"), "web/mysql"},
        {test::httpReply(kNoRuntime), "unknown/"},
        {test::httpReply(R"({"ok" : true,"runtime":"desktop"})"), "absent"},
        {test::httpReply(R"({"ok":false,"runtime":"desktop"})"), "absent"},
        {test::httpReply(R"({"ok":true,"driver":"JSON"})"), "unknown/"},
        {test::httpReply(R"({"ok":true,"driver":"mysql","x":{"driver":"json"}})"), "unknown/json"},
        // The head is not part of the body; the "\n\n" separator and no separator at all.
        {"HTTP/1.0 200 OK\r\nX-Note: \"ok\":true\r\n\r\n{}", "absent"},
        {"HTTP/1.0 200 OK\n\n{\"ok\":true,\"runtime\":\"desktop\"}", "desktop/"},
        {"{\"ok\": true, \"runtime\": \"web\"}", "web/"},
        {"", "absent"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(healthFromReply(c.reply)), c.expected) << c.reply;
}

TEST(HealthProbe, AgainstLoopbackServers) {
    test::LoopbackServer healthy(test::httpReply(kDesktopSqlite));
    // The trailing slash is dropped, and the probe sends a minimal HTTP/1.0 GET /health with a
    // Host header and Connection: close.
    EXPECT_EQ(describe(probeHealth(healthy.url() + "/")), "desktop/sqlite");
    ASSERT_EQ(healthy.requests().size(), 1u);
    EXPECT_EQ(healthy.requests()[0], "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    test::LoopbackServer okOnly(test::httpReply(kNoRuntime));
    EXPECT_EQ(describe(probeHealth(okOnly.url())), "unknown/");

    // A body that isn't valid UTF-8 is reported as absent even though ok and runtime are present.
    test::LoopbackServer notUtf8(test::httpReply(R"({"ok":true,"runtime":"desktop","n":")") + "\xff\"}");
    EXPECT_EQ(describe(probeHealth(notUtf8.url())), "absent");

    // A refused connection and an unresolvable name both give absent rather than an error.
    EXPECT_EQ(describe(probeHealth("http://127.0.0.1:" + std::to_string(test::deadPort()))), "absent");
    EXPECT_EQ(describe(probeHealth("http://no-such-host.invalid:80")), "absent");

    // Accepts and says nothing: absent once the receive limit passes.
    test::LoopbackServer silent("", Mode::Silent);
    // Small limits keep the test short. The single recorded request shows that the probe does not
    // retry after timing out.
    EXPECT_EQ(describe(probeHealth(silent.url(), ProbeLimits{2000, 300})), "absent");
    EXPECT_EQ(silent.requests().size(), 1u);

    // A complete reply on a connection that stays open is judged on what
    // arrived before the receive limit.
    test::LoopbackServer holding(test::httpReply(kDesktopSqlite), Mode::ReplyAndHold);
    EXPECT_EQ(describe(probeHealth(holding.url(), ProbeLimits{2000, 300})), "desktop/sqlite");
}

// A server is adopted only when its runtime is desktop and its driver fits local-db.json. probes
// counts the /health requests the server saw: two for a desktop body, one when the first reply
// already rules it out.
TEST(Discovery, AdoptsByRuntimeAndConfiguredDriver) {
    struct Case { std::string body; const char* localDb; bool adopted; int probes; } cases[] = {
        {kDesktopSqlite, R"({"driver": "sqlite", "sqlitePath": "x"})", true, 2},
        {kDesktopSqlite, R"({"driver": "mysql"})", false, 2},
        {kDesktopSqlite, nullptr, false, 2},  // no local-db.json: mysql is configured
        {R"({"ok":true,"runtime":"desktop"})", R"({"driver":"json"})", true, 2},
        {kNoRuntime, R"({"driver":"sqlite"})", false, 1},
        {R"({"ok":true,"runtime":"web","driver":"sqlite"})", R"({"driver":"sqlite"})", false, 1},
    };
    for (const auto& c : cases) {
        UserData data;
        if (c.localDb) data.localDb(c.localDb);
        test::LoopbackServer server(test::httpReply(c.body));
        // The port file has whitespace around the number, which discovery trims.
        data.portFile(" " + std::to_string(server.port()) + "\n");
        SidecarState state;
        std::optional<std::string> found = discoverRunningApi(state);
        EXPECT_EQ(found.has_value(), c.adopted) << c.body << " " << (c.localDb ? c.localDb : "-");
        EXPECT_EQ(static_cast<int>(server.requests().size()), c.probes) << c.body;
        if (c.adopted) {
            EXPECT_EQ(*found, server.url());
            // Adoption also stores the URL in the shared state's apiBaseUrl.
            EXPECT_EQ(state.apiBaseUrl.get(), server.url());
        } else {
            EXPECT_EQ(state.apiBaseUrl.get(), std::nullopt);
        }
    }
}

TEST(Discovery, CandidatesFromStateAndPortFile) {
    UserData data;
    data.localDb(R"({"driver":"sqlite"})");
    test::LoopbackServer server(test::httpReply(kDesktopSqlite));
    SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};

    // Nothing anywhere: the command's rejection, the field stays empty.
    EXPECT_EQ(text(bridge::dispatchText(ctx, "load_sidecar_port_from_file", "{}")), "error " + kNotAdopted);

    // The same URL in the state and the port file: one probe series.
    state.apiBaseUrl.set(server.url());
    data.portFile(std::to_string(server.port()));
    // Both sources name the same URL, so it is probed as one candidate. The two requests form the
    // probe series of a single adopted desktop server.
    EXPECT_EQ(text(bridge::dispatchText(ctx, "load_sidecar_port_from_file", "{}")), "ok \"" + server.url() + "\"");
    EXPECT_EQ(server.requests().size(), 2u);

    // A stale stored URL: the port file's server is adopted and replaces it.
    std::string stale = "http://127.0.0.1:" + std::to_string(test::deadPort());
    state.apiBaseUrl.set(stale);
    // The dead stored URL fails its probe, and the port file's server, tried next, is adopted.
    EXPECT_EQ(discoverRunningApi(state), server.url());
    EXPECT_EQ(state.apiBaseUrl.get(), server.url());

    // Every candidate rejected: the field keeps what it held.
    state.apiBaseUrl.set(stale);
    data.portFile("abc");  // probed on port 80 of 127.0.0.1
    // Neither the stale URL nor port 80 yields an adoptable server, so nothing is returned.
    EXPECT_EQ(discoverRunningApi(state), std::nullopt);
    EXPECT_EQ(state.apiBaseUrl.get(), stale);
    // A port file holding only whitespace also leads to no adoption.
    data.portFile(" \n");
    EXPECT_EQ(discoverRunningApi(state), std::nullopt);
}

// After startupHook runs, get_api_base_url already answers with the port file's server, and mode
// holds the value from desktop-setup.json.
TEST(StartupHook, AdoptsARunningLocalApi) {
    UserData data;
    data.localDb(R"({"driver":"sqlite"})");
    test::writeFile(data.dir.path / "config/desktop-setup.json", R"({"mode":"local"})");
    test::LoopbackServer server(test::httpReply(kDesktopSqlite));
    data.portFile(std::to_string(server.port()) + "\n");
    SidecarState state;
    test::FakeShell shell;
    app::startupHook(shell, state);
    bridge::Context ctx{state, shell};
    EXPECT_EQ(text(bridge::dispatchText(ctx, "get_api_base_url", "{}")), "ok \"" + server.url() + "\"");
    EXPECT_EQ(state.mode.get(), "local");
}

TEST(StopLocalApi, PidFileRules) {
    // taskkill gets /PID with the id, /T to include the tree and /F to force it.
    EXPECT_EQ(platform::taskkillArguments(4242), (std::vector<std::string>{"/PID", "4242", "/T", "/F"}));
    // Pid text is trimmed and may start with +. It must fit an unsigned 32-bit value, so
    // 4294967295 is taken and 4294967296 refused. A minus sign, letters, inner spaces or an empty
    // string give no value.
    struct Case { const char* text; std::optional<std::uint32_t> pid; } cases[] = {
        {" 1234\r\n", 1234u}, {"+77", 77u}, {"0", 0u}, {"4294967295", 4294967295u}, {"4294967296", {}},
        {"-5", {}},           {"12a", {}},  {"", {}},  {"1 2", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsePidText(c.text), c.pid) << c.text;

    // The file is deleted whatever it holds; no file: nothing happens.
    for (const char* content : {"0", "abc", "4294967295", "  \n"}) {
        UserData data;
        data.pidFile(content);
        SidecarState state;
        // Even ids like 0 or 4294967295 must not stop the pid file from being deleted.
        stopLocalApi(state);
        EXPECT_FALSE(data.hasPidFile()) << content;
    }
    UserData none;
    SidecarState state;
    stopLocalApi(state);
    EXPECT_FALSE(none.hasPidFile());
}

TEST(StopLocalApi, EndsTheWholeTreeAndAHeldChild) {
    // A stand-in server in its own session, with a child in its group and a
    // child that moved to a session of its own.
    pid_t server = fork();
    if (server == 0) {
        setsid();
        execl("/bin/sh", "sh", "-c", "sleep 300 & setsid sleep 300 & wait", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(server, 0);
    std::vector<int> tree;
    // Polls up to 1000 times at 10 ms, about 10 seconds in all, until the shell and both sleeps
    // appear in processTree.
    for (int i = 0; i < 1000 && (tree = platform::processTree(server)).size() < 3; ++i) usleep(10000);
    EXPECT_EQ(tree.size(), 3u);

    // A separate child held in the state's process field, outside the tree named by the pid file.
    pid_t held = fork();
    if (held == 0) {
        execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    UserData data;
    // The spaces, plus sign and newline run a real id through the trimming parser.
    data.pidFile(" +" + std::to_string(server) + "\n");
    SidecarState state;
    state.process.set(ChildHandle{held});
    stopLocalApi(state);

    EXPECT_TRUE(platform::processTree(server).empty());
    for (int pid : tree) {
        std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
        // Each tree member must be gone or a zombie; a zombie's /proc stat shows state Z right
        // after the name in parentheses.
        EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << pid << " " << stat;
    }
    EXPECT_FALSE(data.hasPidFile());
    EXPECT_EQ(state.process.get(), std::nullopt);
    // waitpid returns -1 because no unreaped child with that id is left, meaning stopLocalApi
    // already waited for it.
    EXPECT_EQ(waitpid(held, nullptr, WNOHANG), -1);  // already reaped by the stop
    int status = 0;
    // The server is this test's own child, so it stays a zombie until reaped here, and its status
    // shows SIGKILL.
    ASSERT_EQ(waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(StopLocalApi, LeavesAProcessThatStartedAfterThePidFile) {
    // The id in an old file now belongs to a process started later (after a
    // reboot or once the server had ended): it is not ended.
    UserData data;
    pid_t other = fork();
    if (other == 0) {
        execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    data.pidFile(std::to_string(other));
    // Backdates the pid file by an hour, so the process, forked moments ago, started after the
    // file was written.
    fs::last_write_time(data.dir.path / "sidecar-pid.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The rule depends on reading the process start time, so the test stops if it can't be read.
    ASSERT_TRUE(platform::processStartTime(other));
    SidecarState state;
    stopLocalApi(state);
    EXPECT_FALSE(data.hasPidFile());
    // The process is left alone with no other members; the test ends and reaps it itself
    // afterwards.
    EXPECT_EQ(platform::processTree(other), std::vector<int>{other});
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

namespace {

// ensure_local_api with stand-ins: /bin/sh as the Node.js runtime runs the
// starter "script", which is a shell script; the package is a plain folder.
struct Launch {
    UserData data;
    test::TempDir install;
    // local-db.json configures sqlite, so the sqlite starter override is the one pointed at this
    // script.
    fs::path script = install.path / "scripts/run-sqlite-sidecar.mjs";
    fs::path package = install.path / "api";
    test::ScopedEnv node{"KYD_NODE_PATH", "/bin/sh"};
    test::ScopedEnv scriptEnv{"KYD_SQLITE_SIDECAR_SCRIPT", script.string()};
    test::ScopedEnv packageEnv{"KYD_API_PACKAGE", package.string()};
    SidecarState state;

    // Configures sqlite, so migrations-sqlite beside the package becomes the migrations folder.
    Launch() {
        data.localDb(R"({"driver": "sqlite", "sqlitePath": "db.sqlite"})");
        fs::create_directories(package);
        fs::create_directories(install.path / "migrations-sqlite");
    }
    void starter(const std::string& body) { test::writeFile(script, body + "\n"); }
    // Runs ensureLocalApi on this fixture's own state and flattens the reply.
    std::string ensure() { return text(ensureLocalApi(state)); }
};

}  // namespace

// A failed start reports stderr, a blank line, then stdout. A clean exit without a port file, or
// with a blank one, gets its own message. apiBaseUrl stays unset in each case.
TEST(EnsureLocalApi, StarterFailures) {
    struct Case { const char* body; std::string expected; } cases[] = {
        {"printf 'boom\\nsecond line\\n' >&2; printf 'partial'; exit 1",
         "error Embedded Local API failed to start.\nboom\nsecond line\n\npartial"},
        {"kill -9 $$", "error Embedded Local API failed to start.\n\n"},
        {"exit 0", "error Local API started but sidecar-port.txt is missing"},
        {"printf ' \\n' > \"$KYD_DESKTOP_USER_DATA/sidecar-port.txt\"",
         "error Local API started but port file is empty"},
    };
    for (const auto& c : cases) {
        Launch l;
        l.starter(c.body);
        EXPECT_EQ(l.ensure(), c.expected) << c.body;
        EXPECT_EQ(l.state.apiBaseUrl.get(), std::nullopt);
    }
}

TEST(EnsureLocalApi, StartsWithTheEnvironmentAndAcceptsBySecondProbe) {
    Launch l;
    test::LoopbackServer okOnly(test::httpReply(kNoRuntime));
    l.data.pidFile("0\n");  // an earlier server's file, consumed by the stop before the start
    // The starter records its arguments, folder and environment, and whether the pid file still
    // exists. It then writes the loopback server's port, with whitespace around it, to the port
    // file.
    l.starter("{ echo \"args=$0 $#\"; echo \"cwd=$(pwd)\";"
              "  env | grep -E '^(KYD_DESKTOP_USER_DATA|KYD_API_PACKAGE|KYD_DESKTOP_LOCAL|SQL_MIGRATIONS_DIR|"
              "KYD_SIDECAR_SQL_MIGRATIONS_DIR)=' | sort;"
              "  test -e \"$KYD_DESKTOP_USER_DATA/sidecar-pid.txt\" && echo pid-file-present; } > \"" +
              (l.install.path / "seen.txt").string() + "\"\n" +
              "printf ' " + std::to_string(okOnly.port()) + "\\n' > \"$KYD_DESKTOP_USER_DATA/sidecar-port.txt\"");
    std::string url = okOnly.url();
    // The reply is JSON carrying a message that names the URL and a contents field holding the URL
    // alone.
    EXPECT_EQ(l.ensure(), R"(ok {"ok":true,"message":"Embedded Local API started at )" + url +
                              R"(","contents":")" + url + R"("})");
    EXPECT_EQ(l.state.apiBaseUrl.get(), url);
    EXPECT_EQ(okOnly.requests().size(), 2u);  // runtime unknown: accepted by the second probe
    std::string migrations = fs::canonical(l.install.path / "migrations-sqlite").string();
    std::string scriptPath = l.script.string();  // an override is used as given
    // The script gets no arguments, and KYD_DESKTOP_LOCAL=1 is set for a launch, unlike setup.
    // With no pid-file-present line, the stop removed the old file before the starter ran.
    EXPECT_EQ(test::readFile(l.install.path / "seen.txt"),
              "args=" + scriptPath + " 0\n"
              "cwd=" + l.script.parent_path().string() + "\n"
              "KYD_API_PACKAGE=" + l.package.string() + "\n"
              "KYD_DESKTOP_LOCAL=1\n"
              "KYD_DESKTOP_USER_DATA=" + l.data.dir.path.string() + "\n"
              "KYD_SIDECAR_SQL_MIGRATIONS_DIR=" + migrations + "\n"
              "SQL_MIGRATIONS_DIR=" + migrations + "\n");
    // The pid file is still absent after the start, since the shell starter writes none.
    EXPECT_FALSE(l.data.hasPidFile());

    // Not adopted by the next call (its runtime is not "desktop"): the
    // starter runs again and the same server is accepted again.
    EXPECT_EQ(l.ensure().substr(0, 50), R"(ok {"ok":true,"message":"Embedded Local API starte)");
}

TEST(EnsureLocalApi, AdoptsOrRefuses) {
    {
        Launch l;
        test::LoopbackServer desktop(test::httpReply(kDesktopSqlite));
        l.data.portFile(std::to_string(desktop.port()));
        // The starter would fail with an error, so a Using reply proves it never ran.
        l.starter("echo must-not-run >&2; exit 1");
        EXPECT_EQ(l.ensure(), R"(ok {"ok":true,"message":"Using embedded Local API at )" + desktop.url() +
                                  R"(","contents":")" + desktop.url() + R"("})");
    }
    {
        // A healthy server of another driver is not adopted: a fresh start follows.
        Launch l;
        // With mysql configured, the desktop/sqlite server no longer fits, and the mysql starter
        // override points at the same failing script.
        l.data.localDb(R"({"driver":"mysql"})");
        test::ScopedEnv mysqlScript("KYD_MYSQL_SIDECAR_SCRIPT", l.script.string());
        test::LoopbackServer desktop(test::httpReply(kDesktopSqlite));
        l.data.portFile(std::to_string(desktop.port()));
        l.starter("echo started >&2; exit 1");
        // The start is attempted and its stderr appears, so the running server was not reused.
        EXPECT_EQ(l.ensure(), "error Embedded Local API failed to start.\nstarted\n\n");
    }
    {
        Launch l;
        int dead = test::deadPort();
        // The starter reports a port nobody listens on, so the health check fails and the error
        // names the port.
        l.starter("echo " + std::to_string(dead) + " > \"$KYD_DESKTOP_USER_DATA/sidecar-port.txt\"");
        EXPECT_EQ(l.ensure(), "error Local API reported port " + std::to_string(dead) + " but /health failed");
    }
    {
        Launch l;
        // Without local-db.json, the launch is refused with a message to finish setup first.
        fs::remove(l.data.dir.path / "config/local-db.json");
        EXPECT_EQ(l.ensure(),
                  "error Local database settings not saved yet. Complete Local setup first, then try again.");
    }
    {
        Launch l;
        fs::path notRunnable = l.install.path / "node-not-runnable";
        test::writeFile(notRunnable, "");
        test::ScopedEnv node("KYD_NODE_PATH", notRunnable.string());
        l.starter("exit 0");
        // Unlike the setup runner's message, this one also names the script after the OS error.
        EXPECT_EQ(l.ensure(), "error Failed to start embedded Local API with Node runtime " + notRunnable.string() +
                                  ": Permission denied. Script: " + l.script.string());
    }
    {
        Launch l;
        test::ScopedEnv noPackage("KYD_API_PACKAGE", (l.install.path / "missing").string());
        l.starter("exit 0");
        fs::path cwd = fs::current_path();
        fs::current_path(l.install.path);  // no package beside the test binary's folders either
        std::string got = l.ensure();
        fs::current_path(cwd);
        // The wording here also suggests a built apps/api folder, which the setup runner's message
        // does not.
        EXPECT_EQ(got, "error Embedded Local API package is missing from this install. Reinstall KYD Desktop, or set "
                       "KYD_API_PACKAGE to a built apps/api folder.");
    }
}
