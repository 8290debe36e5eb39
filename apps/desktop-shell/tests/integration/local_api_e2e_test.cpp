// The real staged starter script and kyd-api, started by the host's own
// launch flow on a fresh user-data folder.
#include <gtest/gtest.h>

#include "../unit/fake_shell.hpp"
#include "../unit/test_support.hpp"
#include "app/hooks.hpp"
#include "bridge/commands.hpp"
#include "platform/process.hpp"
#include "setup/config_files.hpp"
#include "sidecar/local_api.hpp"

using namespace kyd;
namespace fs = std::filesystem;

namespace {

// The staged sidecar folder: KYD_TEST_SIDECAR_DIR, else build/stage.
fs::path sidecarDir() {
    // The environment value is used as given; otherwise the folder fixed at build time is used.
    if (const char* dir = std::getenv("KYD_TEST_SIDECAR_DIR")) return dir;
    return KYD_STAGED_SIDECAR_DIR;
}

// Puts the ok/error flag and the payload into one string, so a single comparison checks both.
std::string text(const bridge::Reply& r) { return (r.ok ? "ok " : "error ") + r.text; }

// Returns 0 whenever the file text does not parse as a pid.
int pidFromFile(const fs::path& file) {
    std::optional<std::uint32_t> pid = sidecar::parsePidText(test::readFile(file));
    return pid ? static_cast<int>(*pid) : 0;
}

}  // namespace

// One sidecar goes through three stages: started by ensure_local_api, adopted by a second call,
// then adopted by a new host and stopped at window close.
TEST(LocalApiEndToEnd, StartAdoptAndCloseTimeStop) {
    fs::path dir = sidecarDir();
    fs::path starter = dir / "run-sqlite-sidecar.mjs";
    fs::path package = dir / "api";
    // The staged package must contain "startLocalApi" in dist/index.js, checked as a plain
    // substring. Otherwise the test is skipped rather than failed.
    if (!fs::exists(starter) || !fs::exists(package / "bin/kyd-api") ||
        test::readFile(package / "dist/index.js").find("startLocalApi") == std::string::npos) {
        GTEST_SKIP() << "no staged starter scripts and kyd-api in " << dir
                     << " (run ./kyd build, or set KYD_TEST_SIDECAR_DIR to a staged resources/sidecar folder)";
    }
    test::TempDir data;
    test::ScopedEnv userData("KYD_DESKTOP_USER_DATA", data.path.string());
    test::ScopedEnv script("KYD_SQLITE_SIDECAR_SCRIPT", starter.string());
    test::ScopedEnv api("KYD_API_PACKAGE", package.string());
    fs::path db = data.path / "books" / "kyd.sqlite";
    // The sqlite driver in local-db.json selects the sqlite starter, and KYD_SQLITE_SIDECAR_SCRIPT
    // points that starter at the staged script. Without this file, ensure_local_api refuses with
    // "Local database settings not saved yet".
    test::writeFile(data.path / "config/local-db.json",
                    setup::prettyJson({{"driver", "sqlite"}, {"sqlitePath", db.string()}}));

    // Started by the launch flow.
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    bridge::Reply started = bridge::dispatchText(ctx, "ensure_local_api", "{}");
    ASSERT_TRUE(started.ok) << started.text;
    nlohmann::json result = nlohmann::json::parse(started.text);
    std::string url = result["contents"];
    // The sidecar must listen on loopback; the port varies from run to run.
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_EQ(result["message"], "Embedded Local API started at " + url);
    // ensure_local_api stores the URL in the state, and get_api_base_url returns it as a JSON
    // string.
    EXPECT_EQ(text(bridge::dispatchText(ctx, "get_api_base_url", "{}")), "ok \"" + url + "\"");
    std::optional<sidecar::HealthInfo> health = sidecar::probeHealth(url);
    ASSERT_TRUE(health);
    // "desktop/sqlite" is exactly what adoption later requires: a desktop runtime serving the
    // configured driver.
    EXPECT_EQ(health->runtime + "/" + health->driver, "desktop/sqlite");
    EXPECT_TRUE(fs::exists(db));
    // A pid above 1 rules out 0, which the stop path skips.
    int pid = pidFromFile(data.path / "sidecar-pid.txt");
    ASSERT_GT(pid, 1);
    std::vector<int> tree = platform::processTree(pid);
    EXPECT_FALSE(tree.empty());

    // A second call adopts it; nothing new is started.
    EXPECT_EQ(text(bridge::dispatchText(ctx, "ensure_local_api", "{}")),
              R"(ok {"ok":true,"message":"Using embedded Local API at )" + url + R"(","contents":")" + url + R"("})");
    // The pid file and the process tree are both unchanged, which shows no second process was
    // launched.
    EXPECT_EQ(pidFromFile(data.path / "sidecar-pid.txt"), pid);
    EXPECT_EQ(platform::processTree(pid), tree);

    // A new host adopts it at start-up, and its close-time stop ends it.
    sidecar::SidecarState fresh;
    test::FakeShell freshShell;
    app::startupHook(freshShell, fresh);
    EXPECT_EQ(fresh.apiBaseUrl.get(), url);
    // The new host never started this process, so the close-time stop has to reach it through
    // sidecar-pid.txt. The checks that follow confirm the tree is gone, the file is deleted and
    // health no longer answers.
    app::windowEventListener(freshShell, fresh, "main", shell::WindowEvent::CloseRequested);
    EXPECT_TRUE(platform::processTree(pid).empty());
    EXPECT_FALSE(fs::exists(data.path / "sidecar-pid.txt"));
    EXPECT_FALSE(sidecar::probeHealth(url));
}

// Runs the real desktop setup script through desktop_sqlite_inspect against a database file that
// does not exist.
TEST(LocalApiEndToEnd, SqliteInspectThroughTheRealSetupScript) {
    fs::path dir = sidecarDir();
    fs::path setupScript = dir / "desktop-db-setup.mjs";
    fs::path package = dir / "api";
    if (!fs::exists(setupScript) || !fs::exists(package / "bin/kyd-api") ||
        test::readFile(package / "dist/index.js").find("runSetup") == std::string::npos) {
        GTEST_SKIP() << "no staged setup script and kyd-api in " << dir
                     << " (run ./kyd build, or set KYD_TEST_SIDECAR_DIR to a staged resources/sidecar folder)";
    }
    test::TempDir data;
    test::ScopedEnv userData("KYD_DESKTOP_USER_DATA", data.path.string());
    test::ScopedEnv script("KYD_DESKTOP_DB_SETUP_SCRIPT", setupScript.string());
    test::ScopedEnv api("KYD_API_PACKAGE", package.string());
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};

    // A file that does not exist: classified, reported missing, not created.
    fs::path db = data.path / "new" / "kyd.sqlite";
    // The password is passed only to confirm that it is not echoed back in the reply.
    nlohmann::json args = {{"payload", {{"sqlitePath", db.string()}, {"password", "not for the script"}}}};
    bridge::Reply reply = bridge::dispatch(ctx, "desktop_sqlite_inspect", args);
    ASSERT_TRUE(reply.ok) << reply.text;
    nlohmann::json value = nlohmann::json::parse(reply.text);
    EXPECT_EQ(value["ok"], true) << reply.text;
    EXPECT_EQ(value["fileExists"], false) << reply.text;
    EXPECT_EQ(value["sqlitePath"], db.string()) << reply.text;
    EXPECT_TRUE(value.contains("classification")) << reply.text;
    EXPECT_GT(value["totalMigrations"].get<int>(), 0) << reply.text;
    EXPECT_FALSE(value.contains("password"));
    // Inspecting a missing file must not create it, not even its parent folder.
    EXPECT_FALSE(fs::exists(db.parent_path()));
}
