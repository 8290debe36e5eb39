/*
 * Drives bridge commands through dispatchText, using a FakeShell and a temporary user-data folder.
 * The tests cover the command table, how results serialise to JSON, the title rule and which
 * window gets the title, and the exact argument-error texts. They also cover the mode and title
 * after setup, how poisoned state locks read, and how the startup hook reads desktop-setup.json.
 * Bridge::call and the reply strings put "ok " or "error " in front of the reply text.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/hooks.hpp"
#include "bridge/commands.hpp"
#include "bridge/title.hpp"
#include "fake_shell.hpp"
#include "test_support.hpp"

using namespace kyd;
using nlohmann::json;

namespace {

// Members are built in declaration order, so dir must exist before env reads its path, and state
// and shell before ctx refers to them.
struct Bridge {
    test::TempDir dir;
    test::ScopedEnv env{"KYD_DESKTOP_USER_DATA", dir.path.string()};
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};

    std::string call(const std::string& name, const std::string& args = "{}") {
        bridge::Reply r = bridge::dispatchText(ctx, name, args);
        return (r.ok ? "ok " : "error ") + r.text;
    }
};

}  // namespace

TEST(Bridge, TableHasTheNineteenCommandsWithTheirArguments) {
    std::set<std::string> names;
    for (const auto& c : bridge::commandTable()) names.insert(c.name);
    // Checking both the set size and the table size shows that no name appears twice.
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(bridge::commandTable().size(), 19u);
    for (const char* n : {"get_shell", "get_app_info", "get_app_mode", "set_window_title", "get_api_base_url",
                          "load_sidecar_port_from_file", "ensure_local_api", "probe_node", "apply_desktop_setup",
                          "read_desktop_config_file", "write_desktop_config_file", "desktop_db_test", "desktop_db_list",
                          "desktop_db_create", "desktop_db_inspect", "desktop_sqlite_inspect",
                          "get_default_sqlite_path", "pick_sqlite_database_file", "pick_new_sqlite_database_file"}) {
        EXPECT_TRUE(names.contains(n)) << n;
    }
}

TEST(Bridge, ResultSerialisation) {
    // Absent optional fields are left out entirely. Fields that are present appear in the order
    // ok, message, contents.
    struct Case { bridge::DesktopResult r; const char* json; } cases[] = {
        {{true, std::nullopt, std::nullopt}, R"({"ok":true})"},
        {{false, "not found", std::nullopt}, R"({"ok":false,"message":"not found"})"},
        {{true, std::nullopt, "x"}, R"({"ok":true,"contents":"x"})"},
        {{true, "Node.js v20.1.0", "v20.1.0"}, R"({"ok":true,"message":"Node.js v20.1.0","contents":"v20.1.0"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.r.toJson(), c.json);
    // The name is serialised exactly as given; the edition is always "desktop_shell".
    const std::string info = R"j({"name":"Vantorbix - KYD (Local)","version":"0.1.8","edition":"desktop_shell"})j";
    EXPECT_EQ((bridge::AppInfo{"Vantorbix - KYD (Local)", "0.1.8"}).toJson(), info);
}

TEST(Bridge, TitleRuleIsExactAndCaseSensitive) {
    // Only the exact lowercase "local" and "cloud" add a suffix. Any other case, padding or empty
    // text gives the plain title.
    struct Case { const char* mode; const char* title; } cases[] = {
        {"local", "Vantorbix - KYD (Local)"}, {"cloud", "Vantorbix - KYD (Cloud)"}, {"unset", "Vantorbix - KYD"},
        {"Local", "Vantorbix - KYD"},         {"LOCAL", "Vantorbix - KYD"},         {" local", "Vantorbix - KYD"},
        {"", "Vantorbix - KYD"},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge::windowTitleForMode(c.mode), c.title) << c.mode;
}

// "main" wins even when it is not first in the list. Otherwise the first label gets the title, and
// with no windows nothing is set.
TEST(Bridge, TitleGoesToMainElseTheFirstOtherWindow) {
    test::FakeShell shell;
    shell.labels = {"other", "main"};
    bridge::applyWindowTitle(shell, "T1");
    EXPECT_EQ(shell.titles, (std::map<std::string, std::string>{{"main", "T1"}}));
    shell.titles.clear();
    shell.labels = {"second", "third"};
    bridge::applyWindowTitle(shell, "T2");
    EXPECT_EQ(shell.titles, (std::map<std::string, std::string>{{"second", "T2"}}));
    shell.titles.clear();
    shell.labels = {};
    bridge::applyWindowTitle(shell, "T3");
    EXPECT_TRUE(shell.titles.empty());
}

TEST(Bridge, SmallCommandsAndRefusals) {
    Bridge b;
    // Command names match exactly, including case and spaces. "null" args are accepted by a
    // command that takes none. Titles are trimmed, including U+3000, and extra keys are ignored.
    // Ports must be integers that fit in u16. ensure_local_api and load_sidecar_port_from_file
    // refuse while nothing is configured or running.
    struct Case { const char* name; const char* args; const char* expected; } cases[] = {
        {"get_shell", "{}", R"(ok "shell")"},
        {"get_app_info", "{}", R"(ok {"name":"Vantorbix - KYD","version":"0.1.8","edition":"desktop_shell"})"},
        {"get_app_mode", "{}", R"(ok "unset")"},
        {"get_api_base_url", "{}", R"(ok "")"},
        {"get_api_base_url", "null", R"(ok "")"},
        {"Get_shell", "{}", "error command Get_shell not found"},
        {"get_shell ", "{}", "error command get_shell  not found"},
        {"set_window_title", "{}",
         "error invalid args `title` for command `set_window_title`: command set_window_title missing required key title"},
        {"set_window_title", R"({"title":5})",
         "error invalid args `title` for command `set_window_title`: invalid type: integer `5`, expected a string"},
        {"set_window_title", R"({"title":" \t\u3000 "})", "error title is required"},
        {"set_window_title", R"({"title":"  My Books  ","other":1})", R"(ok {"ok":true,"contents":"My Books"})"},
        {"write_desktop_config_file", R"({"name":"a.json"})",
         "error invalid args `contents` for command `write_desktop_config_file`: command write_desktop_config_file "
         "missing required key contents"},
        {"apply_desktop_setup", R"({"payload":[]})",
         "error invalid args `payload` for command `apply_desktop_setup`: invalid type: sequence, expected struct "
         "ApplySetupPayload"},
        {"apply_desktop_setup", R"({"payload":{"mode":1}})",
         "error invalid args `payload` for command `apply_desktop_setup`: invalid type: integer `1`, expected a string"},
        {"desktop_db_test", R"({"payload":{"port":70000}})",
         "error invalid args `payload` for command `desktop_db_test`: invalid value: integer `70000`, expected u16"},
        {"desktop_db_test", R"({"payload":{"port":3306.5}})",
         "error invalid args `payload` for command `desktop_db_test`: invalid type: floating point `3306.5`, expected u16"},
        {"desktop_db_list", R"({"payload":{"port":-1}})",
         "error invalid args `payload` for command `desktop_db_list`: invalid value: integer `-1`, expected u16"},
        {"desktop_db_create", R"({"payload":{"host":"h","port":"3306"}})",
         "error invalid args `payload` for command `desktop_db_create`: invalid type: string \"3306\", expected u16"},
        {"ensure_local_api", "{}",
         "error Local database settings not saved yet. Complete Local setup first, then try again."},
        {"load_sidecar_port_from_file", "{}",
         "error No embedded Local API is running yet \u2014 call ensure_local_api after MySQL setup"},
        {"pick_sqlite_database_file", "{}", "ok null"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.call(c.name, c.args), c.expected) << c.name << " " << c.args;
    // The trimmed title from the successful set_window_title call went to the main window.
    EXPECT_EQ(b.shell.titles["main"], "My Books");
}

TEST(Bridge, ModeFromApplyAndTitleWithAppInfo) {
    Bridge b;
    // Applying local mode both stores the mode and retitles the window, as the next checks show.
    EXPECT_EQ(b.call("apply_desktop_setup", R"({"payload":{"mode":"local","local":{"driver":"sqlite"}}})"),
              R"(ok {"ok":true})");
    EXPECT_EQ(b.call("get_app_mode"), R"(ok "local")");
    const std::string info = R"j(ok {"name":"Vantorbix - KYD (Local)","version":"0.1.8","edition":"desktop_shell"})j";
    EXPECT_EQ(b.call("get_app_info"), info);
    EXPECT_EQ(b.shell.titles["main"], "Vantorbix - KYD (Local)");
}

TEST(Bridge, PoisonedLocksReadAsInitialValues) {
    sidecar::SidecarState state;
    // Values are set first, so the later reads show the initial values rather than these.
    state.mode.set("local");
    state.apiBaseUrl.set("http://127.0.0.1:5000");
    EXPECT_THROW(state.mode.update([](std::string&) { throw std::runtime_error("failure while held"); }),
                 std::runtime_error);
    EXPECT_THROW(state.apiBaseUrl.update([](auto&) { throw std::runtime_error("failure while held"); }),
                 std::runtime_error);
    // Once poisoned, reads return the initial values: "unset" for the mode and nullopt for the
    // URL, which get_api_base_url returns as "".
    state.mode.set("cloud");  // skipped
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    EXPECT_EQ(bridge::dispatchText(ctx, "get_app_mode", "{}").text, R"("unset")");
    EXPECT_EQ(bridge::dispatchText(ctx, "get_api_base_url", "{}").text, R"("")");
    const std::string info = R"({"name":"Vantorbix - KYD","version":"0.1.8","edition":"desktop_shell"})";
    // The name has no suffix because the poisoned mode reads as "unset".
    EXPECT_EQ(bridge::dispatchText(ctx, "get_app_info", "{}").text, info);
}

TEST(StartupHook, ModeFromDesktopSetupFile) {
    // A string mode is stored as given, even "LOCAL", which gets the plain title. A wrong type, a
    // wrong shape, broken JSON or a missing file leaves "unset" and sets no title; the empty title
    // comes from map operator[].
    struct Case { const char* file; const char* mode; const char* title; } cases[] = {
        {R"j({"mode": "local"})j", "local", "Vantorbix - KYD (Local)"},
        {R"j({"v":1,"mode":"cloud","local":null})j", "cloud", "Vantorbix - KYD (Cloud)"},
        {R"({"mode": "LOCAL"})", "LOCAL", "Vantorbix - KYD"},
        {R"({"mode": 1})", "unset", ""},
        {R"(["local"])", "unset", ""},
        {R"({"mode": "local")", "unset", ""},
        {nullptr, "unset", ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::ScopedEnv env("KYD_DESKTOP_USER_DATA", dir.path.string());
        if (c.file != nullptr) test::writeFile(dir.path / "config" / "desktop-setup.json", c.file);
        sidecar::SidecarState state;
        test::FakeShell shell;
        app::startupHook(shell, state);
        EXPECT_EQ(state.mode.get(), c.mode) << (c.file ? c.file : "no file");
        EXPECT_EQ(shell.titles["main"], c.title) << (c.file ? c.file : "no file");
        // The hook creates the config folder in every case, even when there is no file.
        EXPECT_TRUE(std::filesystem::is_directory(dir.path / "config"));
    }
}
