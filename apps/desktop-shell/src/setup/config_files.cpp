/*
 * Manages the desktop shell's configuration folder: it locates and creates the folder, reads and
 * writes named files in it for the bridge, records the setup the page submits, and reads back the
 * startup mode and the local database driver. Every folder lookup goes through configDir, which
 * derives the path from userDataDir and creates the folder on each call. Bridge commands answer
 * with a Reply: folder, name and file system problems come back as error text, and outcomes come
 * back as DesktopResult JSON.
 */
#include "setup/config_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/config.hpp"
#include "bridge/title.hpp"
#include "platform/env.hpp"
#include "platform/text.hpp"
#include "sidecar/install_layout.hpp"

namespace kyd::setup {

using nlohmann::json;

FolderResult userDataDir() {
    // KYD_DESKTOP_USER_DATA overrides the location and is used as given, even when relative. It is
    // created here, while the default folder is left for configDir to create.
    if (std::optional<std::string> value = platform::envUtf8("KYD_DESKTOP_USER_DATA")) {
        fs::path dir(*value);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return {std::nullopt, ec.message()};
        return {dir, {}};
    }
    platform::DataHome home = platform::userDataHome();
    if (!home.path) return {std::nullopt, home.error};
    return {*home.path / app::kIdentifier, {}};
}

FolderResult configDir() {
    FolderResult data = userDataDir();
    if (!data.path) return data;
    fs::path dir = *data.path / "config";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return {std::nullopt, ec.message()};
    return {dir, {}};
}

std::string prettyJson(const json& value) {
    // nlohmann::json keeps object members in a sorted map, so keys come out
    // in ascending order at every depth.
    return value.dump(2);
}

std::optional<std::string> writeTextFile(const fs::path& path, std::string_view text) {
    // The file is truncated before writing, so a write failure can leave it shorter than before;
    // mode 0644 applies only to a newly created file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string error = std::strerror(errno);
            ::close(fd);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> readUtf8File(const fs::path& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The whole file is read before the check, so one invalid byte anywhere rejects it with the
    // fixed text below.
    if (!platform::isValidUtf8(text)) {
        error = "stream did not contain valid UTF-8";
        return std::nullopt;
    }
    return text;
}

namespace {

std::optional<json> readJsonFile(const fs::path& path) {
    std::string error;
    std::optional<std::string> text = readUtf8File(path, error);
    if (!text) return std::nullopt;
    // Parsing with exceptions off yields a discarded value on malformed JSON instead of throwing.
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::string inferLocalDriver(const std::optional<json>& localDb) {
    // The checks run in this order: a recognised driver name, then a string host, then sqlitePath,
    // then jsonStorePath. Example: {"driver":" SQLite "} gives "sqlite", while
    // {"driver":"pg","host":"h","sqlitePath":"x"} gives "mysql" because host wins.
    if (!localDb || !localDb->is_object()) return "mysql";
    const json& o = *localDb;
    if (auto it = o.find("driver"); it != o.end() && it->is_string()) {
        std::string driver = platform::asciiLower(platform::trimUnicode(it->get<std::string>()));
        if (driver == "json" || driver == "mysql" || driver == "sqlite") return driver;
    }
    if (auto it = o.find("host"); it != o.end() && it->is_string()) return "mysql";
    if (o.contains("sqlitePath")) return "sqlite";
    if (o.contains("jsonStorePath")) return "json";
    return "mysql";
}

std::string inferLocalDriver() {
    FolderResult dir = configDir();
    // A missing, unreadable or malformed local-db.json falls back to "mysql" through the overload
    // above.
    if (!dir.path) return "mysql";
    return inferLocalDriver(readJsonFile(*dir.path / "local-db.json"));
}

bool validConfigFileName(std::string_view name) {
    // Only letters, digits, '-', '.' and '_' pass, and ".." is refused, so no path separator can
    // appear: "local-db.json" passes, while "../x" and "a/b" fail.
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

json maskedHint(const json& local) {
    json hint = local;
    // The password member is written even when it was absent; a non-object is copied unchanged.
    if (hint.is_object()) hint["password"] = "********";
    return hint;
}

json desktopSetupDocument(const ApplySetupPayload& payload) {
    json doc = json::object();
    doc["v"] = 1;
    // Absent fields are stored as null, and the dump sorts the keys, which gives the order cloud,
    // local, mode, v.
    doc["mode"] = payload.mode ? json(*payload.mode) : json(nullptr);
    doc["local"] = payload.local ? *payload.local : json(nullptr);
    doc["cloud"] = payload.cloud ? *payload.cloud : json(nullptr);
    return doc;
}

namespace {

// Serialises and writes; the encoder's or the file system's text on failure.
std::optional<std::string> writeJson(const fs::path& path, const json& value) {
    std::string text;
    try {
        text = prettyJson(value);
    } catch (const json::exception& e) {
        return std::string(e.what());
    }
    return writeTextFile(path, text);
}

}  // namespace

bridge::Reply applyDesktopSetup(const ApplySetupPayload& payload, sidecar::SidecarState& state,
                                shell::WindowShell& shell) {
    FolderResult dir = configDir();
    // The folder is checked first, so a missing folder changes neither the state nor the title.
    if (!dir.path) return bridge::Reply::error(dir.error);
    if (payload.mode) {
        // The state and title change before any file is written, so a later write failure leaves
        // them updated.
        state.mode.set(*payload.mode);
        bridge::applyWindowTitle(shell, bridge::windowTitleForMode(*payload.mode));
        // apiBaseUrl is taken over only in cloud mode, and only when it is a string.
        if (*payload.mode == "cloud" && payload.cloud && payload.cloud->is_object()) {
            if (auto it = payload.cloud->find("apiBaseUrl"); it != payload.cloud->end() && it->is_string()) {
                state.apiBaseUrl.set(it->get<std::string>());
            }
        }
    }
    if (auto error = writeJson(*dir.path / "desktop-setup.json", desktopSetupDocument(payload))) {
        return bridge::Reply::error(*error);
    }
    if (payload.local) {
        // Files are written in order and the first failure stops the rest; desktop-setup.json may
        // already be written at that point.
        if (auto error = writeJson(*dir.path / "local-db.json", *payload.local)) return bridge::Reply::error(*error);
        if (auto error = writeJson(*dir.path / "local-db-hint.json", maskedHint(*payload.local))) {
            return bridge::Reply::error(*error);
        }
    }
    return bridge::Reply::value(bridge::DesktopResult{true, std::nullopt, std::nullopt}.toJson());
}

bridge::Reply readDesktopConfigFile(const std::string& name) {
    if (!validConfigFileName(name)) return bridge::Reply::error("invalid config file name");
    FolderResult dir = configDir();
    if (!dir.path) return bridge::Reply::error(dir.error);
    fs::path file = *dir.path / name;
    // When sidecar::metadataReadable reports false, the answer is a value rather than an error:
    // {"ok":false,"message":"not found"}.
    if (!sidecar::metadataReadable(file)) {
        return bridge::Reply::value(bridge::DesktopResult{false, "not found", std::nullopt}.toJson());
    }
    std::string error;
    std::optional<std::string> text = readUtf8File(file, error);
    if (!text) return bridge::Reply::error(error);
    return bridge::Reply::value(bridge::DesktopResult{true, std::nullopt, *text}.toJson());
}

bridge::Reply writeDesktopConfigFile(const std::string& name, const std::string& contents) {
    if (!validConfigFileName(name)) return bridge::Reply::error("invalid config file name");
    FolderResult dir = configDir();
    if (!dir.path) return bridge::Reply::error(dir.error);
    if (auto error = writeTextFile(*dir.path / name, contents)) return bridge::Reply::error(*error);
    return bridge::Reply::value(bridge::DesktopResult{true, std::nullopt, std::nullopt}.toJson());
}

std::optional<std::string> readStartupMode() {
    FolderResult dir = configDir();
    if (!dir.path) return std::nullopt;
    std::optional<json> doc = readJsonFile(*dir.path / "desktop-setup.json");
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find("mode");
    // A null or non-string mode, as stored when the setup gave none, yields no startup mode.
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace kyd::setup
