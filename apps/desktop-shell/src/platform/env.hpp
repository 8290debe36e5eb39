#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kyd::platform {

// The value of an environment variable when it is set and is valid UTF-8.
std::optional<std::string> envUtf8(const char* name);

// Folder of the running executable; absent when it cannot be read.
std::optional<std::filesystem::path> executableDir();

// Current directory of the process; absent when it cannot be read.
std::optional<std::filesystem::path> currentDir();

// The Linux counterpart of the roaming application-data folder:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// Fails with a text when neither can be determined.
struct DataHome {
    std::optional<std::filesystem::path> path;
    std::string error;
};
DataHome userDataHome();

}  // namespace kyd::platform
