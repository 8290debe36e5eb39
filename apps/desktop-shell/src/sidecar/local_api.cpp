/*
 * Finds, starts and stops the Local API sidecar, which the host reaches over HTTP on 127.0.0.1.
 * discoverRunningApi probes two URLs with a raw GET /health and adopts the first that reports a
 * desktop runtime: the URL kept in SidecarState.apiBaseUrl, then the one built from
 * sidecar-port.txt. ensureLocalApi tries discovery first. Failing that, it checks the saved
 * settings and resolves the starter script, Node runtime, API package and migrations folder; it
 * then stops any previous server, runs the starter, reads the port file and probes health before
 * storing the URL. stopLocalApi ends the child held in SidecarState.process and the process named
 * by sidecar-pid.txt, then deletes that file.
 */
#include "sidecar/local_api.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "platform/text.hpp"
#include "setup/config_files.hpp"
#include "sidecar/install_layout.hpp"
#include "sidecar/node_runtime.hpp"

namespace kyd::sidecar {

namespace {

constexpr const char* kLocalBase = "http://127.0.0.1:";

bool containsAny(std::string_view text, std::string_view a, std::string_view b) {
    return text.find(a) != std::string_view::npos || text.find(b) != std::string_view::npos;
}

std::string desktopResult(const std::string& message, const std::string& url) {
    // The success flag is always true; every failure path returns Reply::error instead.
    return bridge::DesktopResult{true, message, url}.toJson();
}

// The trimmed text of user-data/sidecar-port.txt, when it can be read.
std::optional<std::string> readPortText(const fs::path& userData) {
    std::string error;
    std::optional<std::string> text = setup::readUtf8File(userData / "sidecar-port.txt", error);
    // Read errors are dropped; a file holding only whitespace yields an empty string, which
    // callers reject separately from a missing file.
    if (!text) return std::nullopt;
    return platform::trimUnicode(*text);
}

// The starter writes sidecar-pid.txt after the server is up. A process that
// started later than that (the id reused after the server ended or after a
// reboot) is not the server the file names and is left alone.
bool namesItsProcess(const fs::path& pidFile, int pid) {
    struct stat st;
    // Without the file's time there is nothing to compare against, so the id is taken as the
    // server's.
    if (::stat(pidFile.c_str(), &st) != 0) return true;
    std::optional<double> started = platform::processStartTime(pid);
    if (!started) return true;  // nothing running, or unknown: the tree end decides
    // Example: if the file was written at 1000.0 s, a process started at 1001.5 passes (1001.5 <=
    // 1002.0), while one started at 1003 is left alone.
    double written = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return *started <= written + 2.0;  // slack for the boot time's whole seconds
}

}  // namespace

ProbeTarget probeTarget(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    if (url.starts_with("http://")) {
        url.remove_prefix(7);
    } else if (url.starts_with("https://")) {
        url.remove_prefix(8);
    }
    // With no path, npos makes the authority the whole remainder.
    std::string_view authority = url.substr(0, url.find('/'));
    ProbeTarget target;
    size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        std::string_view portText = authority.substr(colon + 1);
        if (portText.starts_with('+')) portText.remove_prefix(1);
        std::uint16_t port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port, 10);
        // The port is set only when the text after the colon is all decimal digits within 0 to
        // 65535, apart from an optional leading plus; "host:99999" or "host:" keeps the default
        // port.
        if (!portText.empty() && ec == std::errc() && end == portText.data() + portText.size()) target.port = port;
    }
    return target;
}

std::optional<HealthInfo> healthFromReply(std::string_view reply) {
    std::string_view body = reply;
    // Header and body are split at the first blank line, CRLF or bare LF; when neither is found,
    // the whole reply is searched.
    if (size_t at = reply.find("\r\n\r\n"); at != std::string_view::npos) {
        body = reply.substr(at + 4);
    } else if (size_t at2 = reply.find("\n\n"); at2 != std::string_view::npos) {
        body = reply.substr(at2 + 2);
    }
    // These are plain substring checks, not JSON parsing: only the compact spelling and the one
    // with a single space after the colon match.
    if (!containsAny(body, R"("ok":true)", R"("ok": true)")) return std::nullopt;
    HealthInfo info;
    if (containsAny(body, R"("runtime":"desktop")", R"("runtime": "desktop")")) {
        info.runtime = "desktop";
    } else if (containsAny(body, R"("runtime":"web")", R"("runtime": "web")")) {
        info.runtime = "web";
    } else {
        info.runtime = "unknown";
    }
    // The first driver found in the order json, sqlite, mysql wins; when none is found, driver
    // stays empty.
    for (const char* driver : {"json", "sqlite", "mysql"}) {
        std::string compact = std::string(R"("driver":")") + driver + "\"";
        std::string spaced = std::string(R"("driver": ")") + driver + "\"";
        if (containsAny(body, compact, spaced)) {
            info.driver = driver;
            break;
        }
    }
    return info;
}

std::optional<HealthInfo> probeHealth(const std::string& baseUrl, const ProbeLimits& limits) {
    ProbeTarget target = probeTarget(baseUrl);
    // The Host header carries the host alone, without the port.
    std::string request = "GET /health HTTP/1.0\r\nHost: " + target.host + "\r\nConnection: close\r\n\r\n";
    std::optional<std::string> received =
        platform::tcpExchange(target.host, target.port, request, limits.connectMs, limits.receiveMs);
    if (!received) return std::nullopt;
    // A reply that is not valid UTF-8 is searched as empty text, so it never counts as healthy.
    return healthFromReply(platform::isValidUtf8(*received) ? std::string_view(*received) : std::string_view());
}

std::optional<std::string> discoverRunningApi(SidecarState& state) {
    std::vector<std::string> candidates;
    if (std::optional<std::string> stored = state.apiBaseUrl.get()) candidates.push_back(*stored);
    setup::FolderResult userData = setup::userDataDir();
    if (userData.path) {
        if (std::optional<std::string> port = readPortText(*userData.path); port && !port->empty()) {
            candidates.push_back(kLocalBase + *port);
        }
    }
    std::vector<std::string> tried;
    for (const std::string& url : candidates) {
        // When the port file names the same URL as the stored one, it is probed only once.
        if (std::ranges::find(tried, url) != tried.end()) continue;
        tried.push_back(url);
        std::optional<HealthInfo> health = probeHealth(url);
        // A web or unknown runtime is skipped rather than adopted.
        if (!health || health->runtime != "desktop") continue;
        bool accept = true;
        if (userData.path) {
            // The driver check uses a second probe and runs only when there is a user-data folder;
            // a failed second probe, or one naming no driver, still accepts.
            std::string configured = setup::inferLocalDriver();
            std::optional<HealthInfo> second = probeHealth(url);
            accept = !second || second->driver.empty() || second->driver == configured;
        }
        if (accept) {
            // Remembering the URL makes it the first candidate next time.
            state.apiBaseUrl.set(url);
            return url;
        }
    }
    return std::nullopt;
}

bridge::Reply loadSidecarPortFromFile(SidecarState& state) {
    if (std::optional<std::string> url = discoverRunningApi(state)) return bridge::Reply::jsonString(*url);
    return bridge::Reply::error(
        "No embedded Local API is running yet \u2014 call ensure_local_api after MySQL setup");
}

// Examples: " 42\n" gives 42 and "+7" gives 7, while "-5", "12abc", "" and anything above
// 4294967295 give nullopt.
std::optional<std::uint32_t> parsePidText(std::string_view raw) {
    std::string text = platform::trimUnicode(raw);
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void stopLocalApi(SidecarState& state) {
    std::optional<ChildHandle> held;
    // The handle is copied out and the slot cleared inside update; the termination itself runs
    // after update returns.
    state.process.update([&](std::optional<ChildHandle>& handle) {
        held = handle;
        handle.reset();
    });
    if (held) platform::terminateChild(held->pid);

    setup::FolderResult userData = setup::userDataDir();
    // Without a user-data folder, only the held child is ended.
    if (!userData.path) return;
    fs::path pidFile = *userData.path / "sidecar-pid.txt";
    std::string error;
    std::optional<std::string> text = setup::readUtf8File(pidFile, error);
    if (!text) return;
    // Process ids above the range of pid_t name no process on Linux; they
    // are never signalled (a negative id would address process groups).
    if (std::optional<std::uint32_t> pid = parsePidText(*text); pid && *pid != 0 && *pid <= 0x7fffffffu) {
        // Ids of 0 and above 0x7fffffff are skipped here, but the file is still removed below.
        if (namesItsProcess(pidFile, static_cast<int>(*pid))) platform::endProcessTree(static_cast<int>(*pid));
    }
    std::error_code ec;
    // The file is deleted whether or not its process was ended, and removal errors are ignored.
    fs::remove(pidFile, ec);
}

StarterChoice starterForDriver(std::string_view driver) {
    // Any other driver text, including an empty one, falls through to MySQL; json reuses the
    // SQLite migrations subfolder.
    if (driver == "sqlite") return {"run-sqlite-sidecar.mjs", "KYD_SQLITE_SIDECAR_SCRIPT", "migrations-sqlite"};
    if (driver == "json") return {"run-json-sidecar.mjs", "KYD_JSON_SIDECAR_SCRIPT", "migrations-sqlite"};
    return {"run-mysql-sidecar.mjs", "KYD_MYSQL_SIDECAR_SCRIPT", "sql"};
}

bridge::Reply ensureLocalApi(SidecarState& state) {
    // 1. Adopt a running Local API.
    if (std::optional<std::string> url = discoverRunningApi(state)) {
        return bridge::Reply::value(desktopResult("Using embedded Local API at " + *url, *url));
    }
    // 2-4. User data, its config folder and the saved settings.
    setup::FolderResult userData = setup::userDataDir();
    if (!userData.path) return bridge::Reply::error(userData.error);
    setup::FolderResult config = setup::configDir();
    if (!config.path) return bridge::Reply::error(config.error);
    if (!metadataReadable(*config.path / "local-db.json")) {
        return bridge::Reply::error(
            "Local database settings not saved yet. Complete Local setup first, then try again.");
    }
    // 5-9. Driver, starter script, runtime, package, migrations.
    StarterChoice choice = starterForDriver(setup::inferLocalDriver());
    ScriptLookup script = findStarterScript(choice.script, choice.variable);
    if (!script.path) return bridge::Reply::error(script.error);
    NodeRuntime node = resolveNodeRuntime();
    if (!node.path) return bridge::Reply::error(node.error);
    std::optional<std::string> package = findApiPackage();
    if (!package) {
        return bridge::Reply::error(
            "Embedded Local API package is missing from this install. Reinstall KYD Desktop, or set KYD_API_PACKAGE "
            "to a built apps/api folder.");
    }
    // A missing migrations folder is not an error; the two migration variables are simply left
    // unset.
    std::optional<std::string> migrations = findMigrationsDir(*package, choice.migrations, MigrationsVariant::Launch);
    // 10. The previous server goes first.
    stopLocalApi(state);
    // 11. The starter script runs the server detached and exits.
    platform::ProcessSpec spec;
    spec.program = *node.path;
    spec.args = {*script.path};
    spec.env["KYD_DESKTOP_USER_DATA"] = plainPathForm(userData.path->string());
    spec.env["KYD_API_PACKAGE"] = *package;
    spec.env["KYD_DESKTOP_LOCAL"] = "1";
    if (migrations) {
        spec.env["SQL_MIGRATIONS_DIR"] = *migrations;
        spec.env["KYD_SIDECAR_SQL_MIGRATIONS_DIR"] = *migrations;
    }
    fs::path scriptDir = fs::path(*script.path).parent_path();
    // The starter runs from its own folder; a bare file name with no parent, which is possible
    // when canonicalisation failed, runs from ".".
    spec.workingDir = scriptDir.empty() ? "." : scriptDir.string();
    platform::ProcessResult run = platform::runProcess(spec);
    // 12-13.
    if (!run.started) {
        return bridge::Reply::error("Failed to start embedded Local API with Node runtime " + *node.path + ": " +
                                    run.startError + ". Script: " + *script.path);
    }
    // A nonzero status or an abnormal end reports the starter's stderr, then its stdout.
    if (!run.exitedNormally || run.exitCode != 0) {
        return bridge::Reply::error("Embedded Local API failed to start.\n" + platform::lossyUtf8(run.err) + "\n" +
                                    platform::lossyUtf8(run.out));
    }
    // 14-15. The port the server listens on.
    std::optional<std::string> port = readPortText(*userData.path);
    // The port file is read only after the starter has exited with status 0.
    if (!port) return bridge::Reply::error("Local API started but sidecar-port.txt is missing");
    if (port->empty()) return bridge::Reply::error("Local API started but port file is empty");
    std::string url = kLocalBase + *port;
    // 16. Health: a desktop runtime at once, or any healthy answer on the second try.
    std::optional<HealthInfo> first = probeHealth(url);
    bool healthy = first && first->runtime == "desktop";
    // The second probe accepts any healthy reply, so a server answering with runtime "web" or
    // "unknown" passes here, though discovery would not adopt it later.
    if (!healthy) healthy = probeHealth(url).has_value();
    if (!healthy) return bridge::Reply::error("Local API reported port " + *port + " but /health failed");
    // 17.
    state.apiBaseUrl.set(url);
    return bridge::Reply::value(desktopResult("Embedded Local API started at " + url, url));
}

}  // namespace kyd::sidecar
