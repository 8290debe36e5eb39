/*
 * Picks the Node.js runtime that runs the sidecar and reports it for the probe_node command.
 * resolveNodeRuntime tries three sources in order: the KYD_NODE_PATH override, taken as soon as
 * its metadata is readable; then the bundled install copy, if it runs and prints a parseable
 * version; then "node" on PATH, which must also reach kMinNodeMajor. Each failure comes back as a
 * user-facing message. probeNode resolves a path, runs it again to check its version, and marks it
 * bundled when it is the same path that findInstallNode returns. Every version check goes through
 * probeNodeVersion and parseNodeMajor.
 */
#include "sidecar/node_runtime.hpp"

#include <charconv>
#include <filesystem>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace kyd::sidecar {

std::string nodeFileName(Platform platform) { return platform == Platform::Windows ? "node.exe" : "node"; }

// Chosen at compile time, so any non-Windows build uses the Linux name.
std::string nodeFileName() {
#ifdef _WIN32
    return nodeFileName(Platform::Windows);
#else
    return nodeFileName(Platform::Linux);
#endif
}

// Example: "v20.11.1" loses its "v" and is cut to "20", giving 20. "vv18" gives 18, and "v+18.0"
// gives 18 because "+" is dropped after the cut. "v" alone, "20rc" and "-1" all give nullopt.
std::optional<std::uint32_t> parseNodeMajor(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    // When there is no ".", find returns npos and the whole text is kept.
    text = text.substr(0, text.find('.'));
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The end check rejects trailing text such as "20rc". A number above the 32-bit range fails
    // with result_out_of_range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<NodeVersion> probeNodeVersion(const std::string& path) {
    platform::ProcessSpec spec;
    spec.program = path;
    spec.args = {"-v"};
    platform::ProcessResult r = platform::runProcess(spec);
    // A crash or a nonzero exit counts the same as a program that cannot be started.
    if (!r.started || !r.exitedNormally || r.exitCode != 0) return std::nullopt;
    // This text is later shown to the user as is, for example in "Node.js v20.11.1".
    std::string text = platform::trimUnicode(platform::lossyUtf8(r.out));
    std::optional<std::uint32_t> major = parseNodeMajor(text);
    if (!major) return std::nullopt;
    return NodeVersion{text, *major};
}

// The first candidate that exists wins, in the order installNodeCandidates gives.
std::optional<std::string> findInstallNode(const Bases& bases) {
    for (const auto& candidate : installNodeCandidates(bases, nodeFileName())) {
        if (auto found = existing(candidate)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> findInstallNode() { return findInstallNode(currentBases()); }

NodeRuntime resolveNodeRuntime() {
    // The override is not run here, so its version is first checked by probeNode.
    if (auto value = platform::envUtf8("KYD_NODE_PATH"); value && metadataReadable(*value)) {
        return {plainPathForm(*value), {}};
    }
    // The bundled copy only needs to run and print a version; its major is not compared with
    // kMinNodeMajor here.
    if (auto installed = findInstallNode(); installed && probeNodeVersion(*installed)) {
        return {installed, {}};
    }
    // The bare name is handed to runProcess as the program to run.
    std::optional<NodeVersion> onPath = probeNodeVersion("node");
    if (!onPath) {
        return {std::nullopt,
                std::string("Node.js runtime not found. This install is missing its bundled runtime \u2014 reinstall "
                            "KYD Desktop, or install Node.js LTS from ") +
                    kNodeDownloadUrl + " and reopen KYD."};
    }
    // Example: "v16.20.0" parses to 16, which is below 18, so this message names v16.20.0.
    if (onPath->major < kMinNodeMajor) {
        return {std::nullopt, "This install has no bundled Node.js runtime and the Node.js on PATH is " + onPath->text +
                                  ", which cannot run KYD's sidecar (needs " + std::to_string(kMinNodeMajor) +
                                  " or newer). Reinstall KYD Desktop with the bundled runtime, or install Node.js "
                                  "LTS from " +
                                  kNodeDownloadUrl + " and reopen KYD."};
    }
    // The bare name is returned, not a resolved full path.
    return {"node", {}};
}

bridge::Reply probeNode() {
    NodeRuntime runtime = resolveNodeRuntime();
    if (!runtime.path) return bridge::Reply::error(runtime.error);
    // The override path is first actually executed here, so a bad override fails at this point.
    std::optional<NodeVersion> version = probeNodeVersion(*runtime.path);
    if (!version) {
        return bridge::Reply::error("Node.js runtime at " + *runtime.path + " could not be started. Reinstall KYD Desktop.");
    }
    if (version->major < kMinNodeMajor) {
        return bridge::Reply::error("Node.js " + version->text + " is too old for KYD (needs " +
                                    std::to_string(kMinNodeMajor) +
                                    " or newer). Reinstall KYD Desktop, or install Node.js LTS from " +
                                    kNodeDownloadUrl + ".");
    }
    std::optional<std::string> installed = findInstallNode();
    // The paths are compared lexically, so a different spelling or a link to the same file does
    // not count as bundled.
    bool bundled = installed && std::filesystem::path(*installed) == std::filesystem::path(*runtime.path);
    bridge::DesktopResult result;
    result.ok = true;
    // Example: message "Node.js v20.11.1 (bundled)" with contents "v20.11.1".
    result.message = "Node.js " + version->text + (bundled ? " (bundled)" : "");
    result.contents = version->text;
    return bridge::Reply::value(result.toJson());
}

}  // namespace kyd::sidecar
