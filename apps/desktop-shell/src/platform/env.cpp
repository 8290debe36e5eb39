/*
 * Reads environment facts on Linux: UTF-8-checked environment variables, the executable's folder
 * through the /proc/self/exe link, the working directory, and the user's data folder.
 */
#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/text.hpp"

namespace kyd::platform {

namespace fs = std::filesystem;

std::optional<std::string> envUtf8(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !isValidUtf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> currentDir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

DataHome userDataHome() {
    // An XDG_DATA_HOME that is set but relative or empty is ignored, and the HOME route is taken
    // instead.
    if (auto xdg = envUtf8("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
        return {fs::path(*xdg), {}};
    }
    std::optional<std::string> home = envUtf8("HOME");
    if (!home || home->empty()) {
        // A HOME that is unset, empty or not valid UTF-8 falls back to the password database entry
        // of the real user id.
        if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            home = pw->pw_dir;
        }
    }
    if (!home || home->empty()) {
        return {std::nullopt, "the home folder of the current user could not be determined"};
    }
    return {fs::path(*home) / ".local" / "share", {}};
}

}  // namespace kyd::platform
