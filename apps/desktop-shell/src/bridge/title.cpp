/*
 * Builds the window title from the product name and the run mode, and applies it to the window
 * labelled "main", falling back to the first label the shell reports.
 */
#include "bridge/title.hpp"

#include <algorithm>

#include "app/config.hpp"

namespace kyd::bridge {

std::string windowTitleForMode(std::string_view mode) {
    std::string title = app::kProductName;
    if (mode == "local") return title + " (Local)";
    if (mode == "cloud") return title + " (Cloud)";
    return title;
}

void applyWindowTitle(shell::WindowShell& shell, const std::string& title) {
    std::vector<std::string> labels = shell.windowLabels();
    if (labels.empty()) return;
    std::string target = std::ranges::find(labels, "main") != labels.end() ? std::string("main") : labels.front();
    shell.setTitle(target, title);
}

}  // namespace kyd::bridge
