#include "app/hooks.hpp"

#include "bridge/title.hpp"
#include "setup/config_files.hpp"
#include "sidecar/local_api.hpp"

namespace kyd::app {

void startupHook(shell::WindowShell& shell, sidecar::SidecarState& state) {
    if (std::optional<std::string> mode = setup::readStartupMode()) {
        state.mode.set(*mode);
        bridge::applyWindowTitle(shell, bridge::windowTitleForMode(*mode));
    }
    // A Local API left running by an earlier run is adopted, so that
    // get_api_base_url answers without a new start.
    sidecar::discoverRunningApi(state);
}

void windowEventListener(shell::WindowShell&, sidecar::SidecarState& state, const std::string&,
                         shell::WindowEvent event) {
    // The close-time stop. An exit or restart asked for by the page ends the
    // process without a close request, so the Local API keeps running then.
    if (event == shell::WindowEvent::CloseRequested) sidecar::stopLocalApi(state);
}

}  // namespace kyd::app
