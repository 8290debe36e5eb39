#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"
#include "sidecar/state.hpp"

// Launching, adopting and stopping the Local API, with its health handshake.
namespace kyd::sidecar {

// The outcome of one health probe that found "ok" true.
struct HealthInfo {
    std::string runtime;  // "desktop", "web" or "unknown"
    std::string driver;   // "json", "sqlite", "mysql" or empty
};

struct ProbeLimits {
    int connectMs = 2000;
    int receiveMs = 2000;
};

// Where a base URL is probed: trailing "/" removed, "http://" or else
// "https://" stripped, cut at the first "/", split at the first ":"; a port
// that is missing or not a decimal 16-bit number is 80.
struct ProbeTarget {
    std::string host;
    std::uint16_t port = 80;
};
ProbeTarget probeTarget(std::string_view baseUrl);

// Judges a received reply: the body (after the first "\r\n\r\n", else the
// first "\n\n", else the whole text) must hold "ok" true; runtime and driver
// are read by exact substrings.
std::optional<HealthInfo> healthFromReply(std::string_view reply);

// GET /health over HTTP/1.0 on a plain TCP socket.
std::optional<HealthInfo> probeHealth(const std::string& baseUrl, const ProbeLimits& limits = {});

// Looks for a running Local API (the stored URL, then sidecar-port.txt) and
// adopts the first that is healthy, a desktop runtime and not serving another
// driver than the configured one. The adopted URL is stored in the state.
std::optional<std::string> discoverRunningApi(SidecarState& state);

// The load_sidecar_port_from_file command.
bridge::Reply loadSidecarPortFromFile(SidecarState& state);

// The number in sidecar-pid.txt: trimmed, decimal, unsigned 32-bit, an
// optional leading "+".
std::optional<std::uint32_t> parsePidText(std::string_view text);

// Ends a held child, then the process tree named in sidecar-pid.txt (when the
// number is not 0), and deletes the file. Silent.
void stopLocalApi(SidecarState& state);

// Starter script, its override variable and the migrations subfolder per
// configured driver.
struct StarterChoice {
    const char* script;
    const char* variable;
    const char* migrations;
};
StarterChoice starterForDriver(std::string_view driver);

// The ensure_local_api command: adopt, or start through the starter script.
bridge::Reply ensureLocalApi(SidecarState& state);

}  // namespace kyd::sidecar
