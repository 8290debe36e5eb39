#pragma once

#include <string>

namespace kyd::shell {

struct WindowConfig {
    std::string label = "main";
    std::string title = "Vantorbix - KYD";
    int width = 1280;
    int height = 800;
    bool resizable = true;
    bool decorations = true;
    std::string url;  // page to load
};

// Runs the window shell: opens the configured window and returns when the
// last window has closed. The backend (GTK + WebKitGTK on Linux) stays
// behind this function.
int runShell(const WindowConfig& config);

}  // namespace kyd::shell
