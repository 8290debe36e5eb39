/*
 * Tests the install layout search. It covers how a path is made plain, the ordered candidate lists
 * built from a Bases value, and the finders that pick the first existing candidate or follow an
 * environment override. The candidate-list tests use the fake roots /R, /E and /C and compare only
 * strings, so they touch no files. The finder tests build real folders in a TempDir and add files
 * one at a time to show which candidate wins. ScopedEnv clears the overrides and ScopedCwd moves
 * the working folder, so neither the environment nor relative candidates can change the result.
 */
#include <gtest/gtest.h>

#include "sidecar/install_layout.hpp"
#include "test_support.hpp"

using namespace kyd;
using namespace kyd::sidecar;
namespace fs = std::filesystem;

TEST(InstallLayout, PlainPathForm) {
    struct Case { const char* in; const char* out; } cases[] = {
        {R"(\\?\C:\Program Files\KYD\node.exe)", R"(C:\Program Files\KYD\node.exe)"},
        {R"(\\?\UNC\server\share\kyd)", R"(\\server\share\kyd)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(C:\x)", R"(C:\x)"},
        {"/opt/kyd/resources", "/opt/kyd/resources"},
        {R"(\\?\)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainPathForm(c.in), c.out) << c.in;
}

TEST(InstallLayout, CandidateListsInOrder) {
    // Bases holds three optional roots. Single letters make it visible in each expected string
    // which root a candidate came from.
    Bases b{fs::path("/R"), fs::path("/E"), fs::path("/C")};
    std::vector<std::string> scripts;
    // The expected order is the search order: candidates under the first base, then the second,
    // then the third, and finally paths relative to the working folder.
    for (const auto& p : starterScriptCandidates(b, "s.mjs")) scripts.push_back(p.string());
    EXPECT_EQ(scripts, (std::vector<std::string>{
                           "/R/sidecar/s.mjs", "/R/resources/sidecar/s.mjs", "/R/_up_/resources/sidecar/s.mjs",
                           "/R/s.mjs", "/R/_up_/scripts/s.mjs", "/E/resources/sidecar/s.mjs",
                           "/E/_up_/resources/sidecar/s.mjs", "/E/sidecar/s.mjs", "/E/_up_/scripts/s.mjs",
                           "/E/../../../scripts/s.mjs", "/E/../../../../scripts/s.mjs",
                           "/E/../../../../../apps/desktop-shell/scripts/s.mjs", "/C/scripts/s.mjs",
                           "/C/../scripts/s.mjs", "/C/apps/desktop-shell/scripts/s.mjs", "/C/resources/sidecar/s.mjs",
                           "/C/../resources/sidecar/s.mjs", "apps/desktop-shell/scripts/s.mjs", "../scripts/s.mjs",
                           "../../scripts/s.mjs"}));
    std::vector<std::string> packages;
    // The package list has the same shape, but tries apps/api at four depths above the second
    // base.
    for (const auto& p : apiPackageCandidates(b)) packages.push_back(p.string());
    EXPECT_EQ(packages, (std::vector<std::string>{
                            "/R/sidecar/api", "/R/resources/sidecar/api", "/R/_up_/resources/sidecar/api", "/R/api",
                            "/E/resources/sidecar/api", "/E/_up_/resources/sidecar/api", "/E/sidecar/api",
                            "/E/../../../apps/api", "/E/../../../../apps/api", "/E/../../../../../apps/api",
                            "/E/../../../../../../apps/api", "/E/../../../../resources/sidecar/api",
                            "/E/../../../../../resources/sidecar/api", "/C/apps/api", "/C/../apps/api",
                            "/C/../../apps/api", "/C/resources/sidecar/api", "/C/../resources/sidecar/api",
                            "apps/api"}));
    std::vector<std::string> nodes;
    // The Node list has no entries relative to the working folder, so a runtime is only found
    // under a base.
    for (const auto& p : installNodeCandidates(b, "node.exe")) nodes.push_back(p.string());
    EXPECT_EQ(nodes, (std::vector<std::string>{
                         "/R/sidecar/node/node.exe", "/R/resources/sidecar/node/node.exe",
                         "/R/_up_/resources/sidecar/node/node.exe", "/E/resources/sidecar/node/node.exe",
                         "/E/_up_/resources/sidecar/node/node.exe", "/E/sidecar/node/node.exe",
                         "/E/../../../../resources/sidecar/node/node.exe", "/C/resources/sidecar/node/node.exe",
                         "/C/../resources/sidecar/node/node.exe",
                         "/C/apps/desktop-shell/resources/sidecar/node/node.exe"}));
    auto strings = [](const std::vector<fs::path>& v) {
        std::vector<std::string> s;
        for (const auto& p : v) s.push_back(p.string());
        return s;
    };
    // Launch tries the folder beside the package first and then two places under the first base.
    // Setup leaves out the _up_ entry.
    EXPECT_EQ(strings(migrationsCandidates(b, "/P/api", "sql", MigrationsVariant::Launch)),
              (std::vector<std::string>{"/P/api/../sql", "/R/sidecar/sql", "/R/_up_/resources/sidecar/sql"}));
    EXPECT_EQ(strings(migrationsCandidates(b, "/P/api", "sql", MigrationsVariant::Setup)),
              (std::vector<std::string>{"/P/api/../sql", "/R/sidecar/sql"}));
    // Unavailable bases contribute nothing.
    EXPECT_EQ(installNodeCandidates(Bases{std::nullopt, std::nullopt, fs::path("/C")}, "node").size(), 3u);
}

TEST(InstallLayout, StarterScriptSearchOverrideAndMessage) {
    test::TempDir dir;
    Bases b{dir.path / "R", dir.path / "E", dir.path / "C"};
    // Clears any override set in the environment that runs the tests, so only the candidates
    // decide.
    test::ScopedEnv none("KYD_SQLITE_SIDECAR_SCRIPT", std::nullopt);
    fs::create_directories(dir.path / "cwd/a/b");
    test::ScopedCwd cwd(dir.path / "cwd/a/b");  // away from the source tree's scripts folder
    ScriptLookup missing = findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT");
    // When nothing matches, path is empty and error carries the message for the user, naming both
    // the script and its override variable.
    EXPECT_FALSE(missing.path);
    EXPECT_EQ(missing.error,
              "Local API starter script (run-sqlite-sidecar.mjs) not found in this install. Reinstall KYD Desktop, or "
              "set KYD_SQLITE_SIDECAR_SCRIPT.");

    // E/sidecar is a middle candidate, found here because nothing earlier exists.
    test::writeFile(dir.path / "E/sidecar/run-sqlite-sidecar.mjs", "");
    EXPECT_EQ(findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT").path,
              (dir.path / "E/sidecar/run-sqlite-sidecar.mjs").string());
    // R/sidecar is first in the list, so once it exists it takes over from the E copy.
    test::writeFile(dir.path / "R/sidecar/run-sqlite-sidecar.mjs", "");
    EXPECT_EQ(findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT").path,
              (dir.path / "R/sidecar/run-sqlite-sidecar.mjs").string());

    // An override naming an existing file wins, as given (not canonicalised).
    test::writeFile(dir.path / "elsewhere/s.mjs", "");
    std::string given = (dir.path / "elsewhere/../elsewhere/s.mjs").string();
    {
        test::ScopedEnv over("KYD_SQLITE_SIDECAR_SCRIPT", given);
        EXPECT_EQ(findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT").path, given);
    }
    {
        // An override naming a missing file is ignored, and the search falls back to the
        // candidates.
        test::ScopedEnv over("KYD_SQLITE_SIDECAR_SCRIPT", (dir.path / "nothing.mjs").string());
        EXPECT_EQ(findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT").path,
                  (dir.path / "R/sidecar/run-sqlite-sidecar.mjs").string());
    }
    {
        test::ScopedEnv over("KYD_SQLITE_SIDECAR_SCRIPT", "\xff\xfe");  // not UTF-8: ignored
        EXPECT_EQ(findStarterScript(b, "run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT").path,
                  (dir.path / "R/sidecar/run-sqlite-sidecar.mjs").string());
    }
    // A folder of that name counts; a symbolic link is returned resolved.
    fs::create_directories(dir.path / "R/sidecar/run-mysql-sidecar.mjs");
    EXPECT_EQ(findStarterScript(b, "run-mysql-sidecar.mjs", "KYD_MYSQL_SIDECAR_SCRIPT").path,
              (dir.path / "R/sidecar/run-mysql-sidecar.mjs").string());
    test::writeFile(dir.path / "real/desktop-db-setup.mjs", "");
    fs::create_symlink(dir.path / "real/desktop-db-setup.mjs", dir.path / "R/sidecar/desktop-db-setup.mjs");
    // The result is the canonical target of the link, unlike the override case, where the given
    // text is kept.
    EXPECT_EQ(findStarterScript(b, "desktop-db-setup.mjs", "KYD_DESKTOP_DB_SETUP_SCRIPT").path,
              fs::canonical(dir.path / "real/desktop-db-setup.mjs").string());
}

// A package folder counts only when it holds dist/index.js or src/index.ts. An override naming an
// existing empty folder is accepted without that check.
TEST(InstallLayout, ApiPackageNeedsDistOrSourceEntry) {
    test::TempDir dir;
    Bases b{dir.path / "R", dir.path / "E", std::nullopt};
    test::ScopedEnv none("KYD_API_PACKAGE", std::nullopt);
    fs::create_directories(dir.path / "R/sidecar/api");  // neither entry: skipped
    EXPECT_FALSE(findApiPackage(b));
    test::writeFile(dir.path / "E/sidecar/api/src/index.ts", "");
    // A source entry is enough for the E package to qualify.
    EXPECT_EQ(findApiPackage(b), (dir.path / "E/sidecar/api").string());
    test::writeFile(dir.path / "R/api/dist/index.js", "");
    // R/api comes before every E candidate, so it wins once it has dist/index.js.
    EXPECT_EQ(findApiPackage(b), (dir.path / "R/api").string());
    fs::create_directories(dir.path / "empty");
    test::ScopedEnv over("KYD_API_PACKAGE", (dir.path / "empty").string());
    EXPECT_EQ(findApiPackage(b), (dir.path / "empty").string());
}

// Launch accepts the _up_ resources folder, which Setup never looks at. The folder beside the
// package comes first for both variants.
TEST(InstallLayout, MigrationsVariants) {
    test::TempDir dir;
    Bases b{dir.path / "R", std::nullopt, std::nullopt};
    fs::path package = dir.path / "pkg/api";
    fs::create_directories(dir.path / "R/_up_/resources/sidecar/sql");
    EXPECT_EQ(findMigrationsDir(b, package, "sql", MigrationsVariant::Launch),
              (dir.path / "R/_up_/resources/sidecar/sql").string());
    // Setup's list has no _up_ entry, so the same layout yields no folder.
    EXPECT_FALSE(findMigrationsDir(b, package, "sql", MigrationsVariant::Setup));
    fs::create_directories(dir.path / "R/sidecar/sql");
    EXPECT_EQ(findMigrationsDir(b, package, "sql", MigrationsVariant::Setup), (dir.path / "R/sidecar/sql").string());
    fs::create_directories(dir.path / "pkg/sql");
    fs::create_directories(package);  // P/../S is resolved through P
    // Once pkg/sql and the package folder both exist, the candidate beside the package is first
    // and replaces R/sidecar/sql.
    EXPECT_EQ(findMigrationsDir(b, package, "sql", MigrationsVariant::Setup), (dir.path / "pkg/sql").string());
}

// Bases of stage/resources and stage. Script, package and migrations are all found under
// resources/sidecar, at the first candidate of each list.
TEST(InstallLayout, StagedLayoutIsFoundAtTheFirstCandidates) {
    test::TempDir dir;
    fs::path e = dir.path / "stage";
    Bases b{e / "resources", e, std::nullopt};
    test::ScopedEnv n1("KYD_API_PACKAGE", std::nullopt);
    test::ScopedEnv n2("KYD_JSON_SIDECAR_SCRIPT", std::nullopt);
    test::writeFile(e / "resources/sidecar/run-json-sidecar.mjs", "");
    test::writeFile(e / "resources/sidecar/api/dist/index.js", "");
    fs::create_directories(e / "resources/sidecar/migrations-sqlite");
    EXPECT_EQ(findStarterScript(b, "run-json-sidecar.mjs", "KYD_JSON_SIDECAR_SCRIPT").path,
              (e / "resources/sidecar/run-json-sidecar.mjs").string());
    std::optional<std::string> package = findApiPackage(b);
    EXPECT_EQ(package, (e / "resources/sidecar/api").string());
    // The migrations folder is reached through the package:
    // resources/sidecar/api/../migrations-sqlite resolves to resources/sidecar/migrations-sqlite.
    EXPECT_EQ(findMigrationsDir(b, *package, "migrations-sqlite", MigrationsVariant::Launch),
              (e / "resources/sidecar/migrations-sqlite").string());
}
