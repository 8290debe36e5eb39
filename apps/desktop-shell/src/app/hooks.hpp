#pragma once

#include <string>

#include "shell/window.hpp"
#include "sidecar/state.hpp"

namespace kyd::app {

// Start-up hook: restores the mode from desktop-setup.json and titles the
// window for it, then adopts a Local API that is still running. Every
// failure is silent.
void startupHook(shell::WindowShell& shell, sidecar::SidecarState& state);

// Window-event listener: the close-time stop on a close request. The event
// always goes ahead.
void windowEventListener(shell::WindowShell& shell, sidecar::SidecarState& state, const std::string& label,
                         shell::WindowEvent event);

}  // namespace kyd::app
