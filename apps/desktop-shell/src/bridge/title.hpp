#pragma once

#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace kyd::bridge {

// "local" -> "Vantorbix - KYD (Local)", "cloud" -> "Vantorbix - KYD (Cloud)",
// anything else -> "Vantorbix - KYD". Exact, case-sensitive comparison.
std::string windowTitleForMode(std::string_view mode);

// Sets the title of the window "main", or else of the first other open
// window; silently nothing when there is none or setting fails.
void applyWindowTitle(shell::WindowShell& shell, const std::string& title);

}  // namespace kyd::bridge
