#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "shell/window.hpp"
#include "sidecar/state.hpp"

namespace kyd::setup {

namespace fs = std::filesystem;

// A folder, or the error text that prevented finding or creating it.
struct FolderResult {
    std::optional<fs::path> path;
    std::string error;
};

// KYD_DESKTOP_USER_DATA (created with its parents) when set and valid
// UTF-8; else $XDG_DATA_HOME (default ~/.local/share) joined with the
// application identifier, not created.
FolderResult userDataDir();

// <user data>/config, created with missing parents.
FolderResult configDir();

// Pretty JSON: two-space indent, keys in ascending order, no trailing newline.
std::string prettyJson(const nlohmann::json& value);

// Writes the text to the file, creating or truncating it; the error text on failure.
std::optional<std::string> writeTextFile(const fs::path& path, std::string_view text);

// Reads a file as UTF-8 text; on failure sets error.
std::optional<std::string> readUtf8File(const fs::path& path, std::string& error);

// "json", "mysql" or "sqlite" from a parsed local-db.json (absent: unreadable).
std::string inferLocalDriver(const std::optional<nlohmann::json>& localDb);
// The same from config/local-db.json; never fails.
std::string inferLocalDriver();

bool validConfigFileName(std::string_view name);

// The masked copy of the local settings for local-db-hint.json.
nlohmann::json maskedHint(const nlohmann::json& local);

// The decoded "payload" argument of apply_desktop_setup.
struct ApplySetupPayload {
    std::optional<std::string> mode;
    std::optional<nlohmann::json> local;  // null counts as absent
    std::optional<nlohmann::json> cloud;
};

// desktop-setup.json content for a payload.
nlohmann::json desktopSetupDocument(const ApplySetupPayload& payload);

bridge::Reply applyDesktopSetup(const ApplySetupPayload& payload, sidecar::SidecarState& state,
                                shell::WindowShell& shell);
bridge::Reply readDesktopConfigFile(const std::string& name);
bridge::Reply writeDesktopConfigFile(const std::string& name, const std::string& contents);

// Start-up step: the mode from config/desktop-setup.json, if any; failures silent.
std::optional<std::string> readStartupMode();

}  // namespace kyd::setup
