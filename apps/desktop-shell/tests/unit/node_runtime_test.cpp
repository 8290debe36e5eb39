/*
 * Tests how the Node.js runtime is found and checked: the file name per platform, parsing the
 * major version from a version string, running a program to read its version, and choosing between
 * the KYD_NODE_PATH override, the install-folder runtime and PATH, with the exact messages. Each
 * lookup test builds a NodeWorld, which makes a temporary folder the current directory, clears the
 * override and swaps PATH. Its destructor restores the working directory before the members are
 * destroyed in reverse order, so PATH and the override are restored and the folder is removed only
 * after the process has left it.
 */
#include <gtest/gtest.h>

#include "bridge/result.hpp"
#include "sidecar/node_runtime.hpp"
#include "test_support.hpp"

using namespace kyd;
using namespace kyd::sidecar;
namespace fs = std::filesystem;

namespace {

// Download page that every expected error message below ends with.
const std::string kDownload = "https://nodejs.org/en/download";

// A folder with stand-ins for node, used as PATH and as current directory
// (whose resources/sidecar/node/node is an install-folder candidate).
struct NodeWorld {
    test::TempDir dir;
    // Unset for the whole test, so an override already in the environment cannot change which
    // runtime is chosen.
    test::ScopedEnv noOverride{"KYD_NODE_PATH", std::nullopt};
    // Optional so each pathNode or noPathNode call can replace PATH. emplace first destroys the
    // old guard, which puts back the original PATH, and the new guard then records that original
    // value, so the final restore is still correct.
    std::optional<test::ScopedEnv> path;
    // Initialised before the constructor body runs, so it captures the directory in use before the
    // switch.
    fs::path previousCwd = fs::current_path();

    NodeWorld() { fs::current_path(dir.path); }
    ~NodeWorld() { fs::current_path(previousCwd); }

    // node on PATH printing the given text (or failing when exitCode != 0).
    void pathNode(const std::string& output, int exitCode = 0) {
        // For pathNode("v16.20.2") the script runs printf '%s\n' 'v16.20.2' and then exit 0, so it
        // prints the text with one newline and exits with the given code.
        test::writeScript(dir.path / "bin/node", "printf '%s\\n' '" + output + "'\nexit " + std::to_string(exitCode));
        // The fake bin folder comes first so its node is found; /usr/bin and /bin stay reachable
        // after it.
        path.emplace("PATH", (dir.path / "bin").string() + ":/usr/bin:/bin");
    }
    // Points at a folder that is never created, so PATH holds no node.
    void noPathNode() { path.emplace("PATH", (dir.path / "empty-bin").string()); }
    fs::path installNode(const std::string& output, int exitCode = 0) {
        fs::path p = dir.path / "resources/sidecar/node/node";
        test::writeScript(p, "printf '%s\\n' '" + output + "'\nexit " + std::to_string(exitCode));
        return p;
    }
    // Puts the status and the text in one string so a single comparison checks both.
    std::string probe() {
        bridge::Reply r = probeNode();
        return (r.ok ? "ok " : "error ") + r.text;
    }
};

}  // namespace

TEST(NodeRuntime, FileNamePerPlatform) {
    EXPECT_EQ(nodeFileName(Platform::Linux), "node");
    EXPECT_EQ(nodeFileName(Platform::Windows), "node.exe");
    EXPECT_EQ(nodeFileName(), "node");
}

TEST(NodeRuntime, VersionParsing) {
    struct Case { const char* text; std::optional<std::uint32_t> major; } cases[] = {
        {"v20.11.1", 20u}, {"vv20.1.0", 20u}, {"20", 20u},          {"+18.0.0", 18u},
        {"v.20", {}},      {"", {}},          {"v", {}},            {"v20a.1", {}},
        {"-20", {}},       {"v4294967295.0", 4294967295u},          {"v4294967296.0", {}},
        {" 20", {}},
    };
    // Streams the input so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(parseNodeMajor(c.text), c.major) << c.text;
}

TEST(NodeRuntime, ProbeRunsTheProgram) {
    NodeWorld w;
    // The padding is written into the output to show that the version text is trimmed before it is
    // returned.
    w.pathNode("  v20.1.0  ");
    auto v = probeNodeVersion((w.dir.path / "bin/node").string());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "v20.1.0");
    EXPECT_EQ(v->major, 20u);
    EXPECT_TRUE(probeNodeVersion("node"));  // through PATH
    // The text is still printed, but a nonzero exit makes the probe fail.
    w.pathNode("v20.1.0", 1);
    EXPECT_FALSE(probeNodeVersion("node"));
    w.pathNode("");
    EXPECT_FALSE(probeNodeVersion("node"));
    EXPECT_FALSE(probeNodeVersion((w.dir.path / "missing").string()));
}

// The steps run in one NodeWorld and each changes one thing, so each expectation shows the effect
// of that change alone.
TEST(NodeRuntime, ResolutionOrderAndMessages) {
    NodeWorld w;
    // Nothing anywhere.
    w.noPathNode();
    NodeRuntime r = resolveNodeRuntime();
    EXPECT_FALSE(r.path);
    EXPECT_EQ(r.error, "Node.js runtime not found. This install is missing its bundled runtime \u2014 reinstall KYD "
                       "Desktop, or install Node.js LTS from " + kDownload + " and reopen KYD.");
    // With no runtime found, the probe reports the same error that resolution gave.
    EXPECT_EQ(w.probe(), "error " + r.error);

    // Node 16 on PATH.
    w.pathNode("v16.20.2");
    r = resolveNodeRuntime();
    EXPECT_EQ(r.error, "This install has no bundled Node.js runtime and the Node.js on PATH is v16.20.2, which cannot "
                       "run KYD's sidecar (needs 18 or newer). Reinstall KYD Desktop with the bundled runtime, or "
                       "install Node.js LTS from " + kDownload + " and reopen KYD.");

    // Node 20 on PATH.
    w.pathNode("v20.11.1");
    // A runtime found on PATH is returned as the bare name, not a full path.
    EXPECT_EQ(resolveNodeRuntime().path, "node");
    EXPECT_EQ(w.probe(), R"(ok {"ok":true,"message":"Node.js v20.11.1","contents":"v20.11.1"})");

    // An install-folder runtime that fails is skipped; PATH is used.
    w.installNode("v22.0.0", 3);
    EXPECT_EQ(resolveNodeRuntime().path, "node");

    // A working install-folder runtime wins and is reported as bundled.
    fs::path bundled = w.installNode("v20.11.1");
    // An install-folder runtime is returned as a canonical absolute path.
    EXPECT_EQ(resolveNodeRuntime().path, fs::canonical(bundled).string());
    EXPECT_EQ(w.probe(), R"j(ok {"ok":true,"message":"Node.js v20.11.1 (bundled)","contents":"v20.11.1"})j");

    // An old install-folder runtime is used but probe_node refuses it.
    w.installNode("v16.0.0");
    // Version 16 is below 18, yet resolution still picks the install-folder runtime, and only the
    // probe rejects it.
    EXPECT_EQ(resolveNodeRuntime().path, fs::canonical(bundled).string());
    EXPECT_EQ(w.probe(), "error Node.js v16.0.0 is too old for KYD (needs 18 or newer). Reinstall KYD Desktop, or "
                         "install Node.js LTS from " + kDownload + ".");
}

TEST(NodeRuntime, Override) {
    NodeWorld w;
    w.pathNode("v20.1.0");
    fs::create_directories(w.dir.path / "a-folder");
    {
        // A folder is accepted on its metadata alone; starting it then fails.
        test::ScopedEnv over("KYD_NODE_PATH", (w.dir.path / "a-folder").string());
        // The folder is accepted only because it exists.
        EXPECT_EQ(resolveNodeRuntime().path, (w.dir.path / "a-folder").string());
        EXPECT_EQ(w.probe(), "error Node.js runtime at " + (w.dir.path / "a-folder").string() +
                                 " could not be started. Reinstall KYD Desktop.");
    }
    {
        test::ScopedEnv over("KYD_NODE_PATH", (w.dir.path / "no-such-node").string());
        // An override path that does not exist is ignored, and PATH is used instead.
        EXPECT_EQ(resolveNodeRuntime().path, "node");
    }
    test::writeScript(w.dir.path / "custom/node", "echo v21.0.0");
    test::ScopedEnv over("KYD_NODE_PATH", (w.dir.path / "custom/node").string());
    // A runtime chosen through the override is not labelled as bundled.
    EXPECT_EQ(w.probe(), R"(ok {"ok":true,"message":"Node.js v21.0.0","contents":"v21.0.0"})");
}
