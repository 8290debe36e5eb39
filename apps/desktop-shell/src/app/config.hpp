#pragma once

#include <string>
#include <vector>

namespace kyd::app {

// Identity of the program, compiled in; nothing of it is read from disk.
inline constexpr const char* kIdentifier = "com.vantorbix.kyd.desktop.shell";
inline constexpr const char* kProductName = "Vantorbix - KYD";
inline constexpr const char* kVersion = "0.1.8";
inline constexpr const char* kPackageName = "kyd_desktop_shell";
inline constexpr const char* kAuthors = "Vantorbix FZE LLC";
inline constexpr const char* kDescription = "KyD Accounts Desktop Local \u2014 accounting and inventory by Vantorbix";

// The origin that serves the embedded web UI. The UI's local storage (set-up
// record, sign-in tokens) lives in this origin, so it must never change.
inline constexpr const char* kAssetScheme = "kyd";
inline constexpr const char* kAssetOrigin = "kyd://app";
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:5173/";

struct WindowSettings {
    std::string label = "main";
    std::string title = kProductName;
    std::string startPage = "index.html";
    int width = 1280;
    int height = 800;
    bool resizable = true;
    bool decorations = true;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string publicKey;  // minisign public key, Base64 of the two-line key file
};

struct AppConfig {
    std::string identifier;
    std::string productName;
    std::string version;
    std::vector<WindowSettings> windows;
    UpdaterSettings updater;
    bool devServer = false;
    std::string startUrl;  // the first window's page
};

// Builds the compiled configuration. Throws on failure.
AppConfig buildConfig();

}  // namespace kyd::app
