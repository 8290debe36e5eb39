#include "app/hooks.hpp"

#include "bridge/title.hpp"
#include "setup/config_files.hpp"

namespace kyd::app {

void startupHook(shell::WindowShell& shell, sidecar::SidecarState& state) {
    if (std::optional<std::string> mode = setup::readStartupMode()) {
        state.mode.set(*mode);
        bridge::applyWindowTitle(shell, bridge::windowTitleForMode(*mode));
    }
}

void windowEventListener(shell::WindowShell&, sidecar::SidecarState&, const std::string&, shell::WindowEvent) {
    // The close-time stop of the Local API hooks in here together with the
    // Local API supervisor; until then a close request needs no work.
}

}  // namespace kyd::app
