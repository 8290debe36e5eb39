#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"
#include "sidecar/install_layout.hpp"

namespace kyd::sidecar {

constexpr std::uint32_t kMinNodeMajor = 18;
constexpr const char* kNodeDownloadUrl = "https://nodejs.org/en/download";

enum class Platform { Linux, Windows };

// File name of the bundled runtime: "node" on Linux, "node.exe" on Windows.
std::string nodeFileName(Platform platform);
std::string nodeFileName();  // for the running platform

struct NodeVersion {
    std::string text;  // the trimmed output, exactly as printed
    std::uint32_t major = 0;
};

// Major version from a version text: every leading "v" removed, cut at the
// first ".", then a decimal unsigned 32-bit number (an optional "+" allowed).
std::optional<std::uint32_t> parseNodeMajor(std::string_view versionText);

// Runs `path -v`; absent when it cannot be run, fails, or prints no version.
std::optional<NodeVersion> probeNodeVersion(const std::string& path);

std::optional<std::string> findInstallNode(const Bases& bases);
std::optional<std::string> findInstallNode();

// The runtime path or the failure message.
struct NodeRuntime {
    std::optional<std::string> path;
    std::string error;
};
NodeRuntime resolveNodeRuntime();

// The probe_node command: DesktopResult on success, the message on failure.
bridge::Reply probeNode();

}  // namespace kyd::sidecar
