/*
 * Checks the setup files kept in the user-data folder. The folder comes from
 * KYD_DESKTOP_USER_DATA, then XDG_DATA_HOME, then HOME, and a failed creation reports the system
 * error text. apply_desktop_setup writes sorted, pretty-printed JSON, and the tests also cover
 * driver inference, config file-name checks and plain read and write. The Folder fixture points
 * user data at a nested path that does not yet exist, so the tests can see which commands create
 * it.
 */
#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "fake_shell.hpp"
#include "setup/config_files.hpp"
#include "test_support.hpp"

using namespace kyd;
using nlohmann::json;

namespace {

struct Folder {
    test::TempDir dir;
    test::ScopedEnv env{"KYD_DESKTOP_USER_DATA", (dir.path / "fresh" / "user").string()};
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    std::filesystem::path config() const { return dir.path / "fresh" / "user" / "config"; }

    std::string call(const std::string& name, const std::string& args) {
        bridge::Reply r = bridge::dispatchText(ctx, name, args);
        return (r.ok ? "ok " : "error ") + r.text;
    }
};

}  // namespace

TEST(ConfigFiles, UserDataFolderFromOverrideOrXdgDataHome) {
    {
        test::ScopedEnv a("KYD_DESKTOP_USER_DATA", "/tmp/kyd-ud-test/x");
        EXPECT_EQ(setup::userDataDir().path, std::filesystem::path("/tmp/kyd-ud-test/x"));
        // The override folder is removed here in case the call created it.
        std::filesystem::remove_all("/tmp/kyd-ud-test");
    }
    // nullopt unsets the variable, so the XDG_DATA_HOME and HOME fallbacks are what get tested.
    test::ScopedEnv a("KYD_DESKTOP_USER_DATA", std::nullopt);
    {
        test::ScopedEnv b("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(setup::userDataDir().path, std::filesystem::path("/srv/data/com.vantorbix.kyd.desktop.shell"));
    }
    test::ScopedEnv b("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv c("HOME", "/home/someone");
    EXPECT_EQ(setup::userDataDir().path,
              std::filesystem::path("/home/someone/.local/share/com.vantorbix.kyd.desktop.shell"));
    EXPECT_FALSE(std::filesystem::exists("/home/someone"));  // the default folder is not created
}

TEST(ConfigFiles, UserDataCreationFailureCarriesTheSystemText) {
    test::TempDir dir;
    test::writeFile(dir.path / "file", "x");
    // A path under a regular file cannot be created, and the system text "Not a directory" becomes
    // the error.
    test::ScopedEnv a("KYD_DESKTOP_USER_DATA", (dir.path / "file" / "sub").string());
    setup::FolderResult r = setup::configDir();
    EXPECT_FALSE(r.path);
    EXPECT_EQ(r.error, "Not a directory");
    Folder s;
    // Set after the fixture, so it replaces the fixture's own override with the failing path.
    test::ScopedEnv b("KYD_DESKTOP_USER_DATA", (dir.path / "file" / "sub").string());
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"a.json"})"), "error Not a directory");
}

TEST(ConfigFiles, ApplyLocalWritesThreeFilesSortedPrettyWithoutTrailingNewline) {
    Folder s;
    EXPECT_EQ(s.call("apply_desktop_setup",
                     R"({"payload":{"mode":"local","local":{"sqlitePath":"/d/kyd.sqlite","driver":"sqlite"},"x":1}})"),
              R"(ok {"ok":true})");
    // Keys are sorted, indented by two spaces and have no trailing newline. The unknown "x" is
    // dropped and cloud is written as null.
    EXPECT_EQ(test::readFile(s.config() / "desktop-setup.json"),
              "{\n  \"cloud\": null,\n  \"local\": {\n    \"driver\": \"sqlite\",\n    \"sqlitePath\": \"/d/kyd.sqlite\"\n"
              "  },\n  \"mode\": \"local\",\n  \"v\": 1\n}");
    EXPECT_EQ(test::readFile(s.config() / "local-db.json"),
              "{\n  \"driver\": \"sqlite\",\n  \"sqlitePath\": \"/d/kyd.sqlite\"\n}");
    // The hint copies local with the password shown as "********", even though no password was
    // given.
    EXPECT_EQ(test::readFile(s.config() / "local-db-hint.json"),
              "{\n  \"driver\": \"sqlite\",\n  \"password\": \"********\",\n  \"sqlitePath\": \"/d/kyd.sqlite\"\n}");
    EXPECT_EQ(s.state.mode.get(), "local");
    EXPECT_EQ(s.shell.titles["main"], "Vantorbix - KYD (Local)");
    EXPECT_EQ(setup::inferLocalDriver(), "sqlite");
}

TEST(ConfigFiles, ApplyCloudKeepsLocalFilesAndSetsTheBaseUrl) {
    Folder s;
    // An existing local-db.json is left untouched in cloud mode, and no hint file is written.
    test::writeFile(s.config() / "local-db.json", "{\"driver\":\"mysql\"}");
    EXPECT_EQ(s.call("apply_desktop_setup",
                     R"({"payload":{"mode":"cloud","cloud":{"apiBaseUrl":"https://api.example/v1"},"local":null}})"),
              R"(ok {"ok":true})");
    EXPECT_EQ(json::parse(test::readFile(s.config() / "desktop-setup.json")),
              json::parse(R"({"v":1,"mode":"cloud","local":null,"cloud":{"apiBaseUrl":"https://api.example/v1"}})"));
    EXPECT_EQ(test::readFile(s.config() / "local-db.json"), "{\"driver\":\"mysql\"}");
    EXPECT_FALSE(std::filesystem::exists(s.config() / "local-db-hint.json"));
    // The cloud apiBaseUrl becomes the value that get_api_base_url returns.
    EXPECT_EQ(s.call("get_api_base_url", "{}"), R"(ok "https://api.example/v1")");
    EXPECT_EQ(s.shell.titles["main"], "Vantorbix - KYD (Cloud)");
}

TEST(ConfigFiles, ApplyEmptyPayloadChangesNeitherModeNorTitle) {
    Folder s;
    EXPECT_EQ(s.call("apply_desktop_setup", R"({"payload":{}})"), R"(ok {"ok":true})");
    // An empty payload writes nulls for every field, yet the mode stays "unset" and no title is
    // set.
    EXPECT_EQ(test::readFile(s.config() / "desktop-setup.json"),
              "{\n  \"cloud\": null,\n  \"local\": null,\n  \"mode\": null,\n  \"v\": 1\n}");
    EXPECT_EQ(s.state.mode.get(), "unset");
    EXPECT_TRUE(s.shell.titles.empty());
    // A local value that is not an object is stored as given; its hint is unchanged.
    EXPECT_EQ(s.call("apply_desktop_setup", R"({"payload":{"local":[1]}})"), R"(ok {"ok":true})");
    EXPECT_EQ(test::readFile(s.config() / "local-db-hint.json"), "[\n  1\n]");
}

TEST(ConfigFiles, InferLocalDriver) {
    // The driver value is trimmed and lowercased. An unknown driver falls back to keys: sqlitePath
    // (even when null, and even alongside host) gives sqlite, jsonStorePath gives json, and host
    // gives mysql. Anything else, including a non-object, invalid JSON or no file, gives mysql.
    struct Case { const char* file; const char* driver; } cases[] = {
        {R"({"driver":"  SQLite  "})", "sqlite"},
        {R"({"driver":"json"})", "json"},
        {R"({"driver":"postgres","host":"db"})", "mysql"},
        {R"({"driver":"postgres","sqlitePath":"/x"})", "sqlite"},
        {R"({"host":5,"sqlitePath":null})", "sqlite"},
        {R"({"jsonStorePath":"/x"})", "json"},
        {R"({})", "mysql"},
        {R"(["sqlite"])", "mysql"},
        {R"(not json)", "mysql"},
        {nullptr, "mysql"},
    };
    for (const auto& c : cases) {
        Folder s;
        if (c.file != nullptr) test::writeFile(s.config() / "local-db.json", c.file);
        EXPECT_EQ(setup::inferLocalDriver(), c.driver) << (c.file ? c.file : "no file");
    }
}

TEST(ConfigFiles, ConfigFileNames) {
    // Allowed names use letters, digits, "_", "-" and single dots. Any "..", separator, non-ASCII
    // byte or space, and the empty name, are rejected.
    struct Case { const char* name; bool ok; } cases[] = {
        {"my_file-1.json", true}, {"a.b.c", true},      {"../x.json", false}, {"a..b", false},
        {"a/b.json", false},      {"a\\b.json", false}, {"caf\xc3\xa9.json", false},
        {"a b.json", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::validConfigFileName(c.name), c.ok) << c.name;
    Folder s;
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"a b.json"})"), "error invalid config file name");
    EXPECT_EQ(s.call("write_desktop_config_file", R"({"name":"","contents":"x"})"), "error invalid config file name");
}

TEST(ConfigFiles, ReadAndWriteGenericFiles) {
    Folder s;
    // A missing file is a successful reply carrying ok false and "not found", not a command error.
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"prefs.json"})"),
              R"(ok {"ok":false,"message":"not found"})");
    EXPECT_TRUE(std::filesystem::is_directory(s.config()));  // created by the first command
    EXPECT_EQ(s.call("write_desktop_config_file", R"({"name":"prefs.json","contents":"{\"a\":1}\n"})"),
              R"(ok {"ok":true})");
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"prefs.json"})"),
              R"(ok {"ok":true,"contents":"{\"a\":1}\n"})");
    std::filesystem::create_directories(s.config() / "folder.json");
    // A directory under that name gives the system error text.
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"folder.json"})"), "error Is a directory");
    test::writeFile(s.config() / "latin1.txt", "caf\xe9");
    // Contents that are not valid UTF-8 are refused rather than converted.
    EXPECT_EQ(s.call("read_desktop_config_file", R"({"name":"latin1.txt"})"),
              "error stream did not contain valid UTF-8");
}
