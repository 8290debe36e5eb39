// Process entry of the desktop host. Reads no command line.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/config.hpp"
#include "app/hooks.hpp"
#include "bridge/commands.hpp"
#include "shell/window.hpp"
#include "sidecar/state.hpp"

namespace {

struct ConfigJob {
    std::optional<kyd::app::AppConfig> config;
    std::string error;
};

void* buildConfigThread(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    try {
        job->config = kyd::app::buildConfig();
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

// Builds the compiled configuration on a thread with an 8 MiB stack.
kyd::app::AppConfig buildConfigOnLargeStack() {
    ConfigJob job;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u) != 0 ||
        pthread_create(&thread, &attr, buildConfigThread, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.config) {
        std::fprintf(stderr, "building the application configuration failed: %s\n", job.error.c_str());
        std::exit(101);
    }
    return std::move(*job.config);
}

}  // namespace

int main() {
    // Steps 1 to 3: shell components (registered by the shell itself when it
    // runs), the shared state, the command handler and the two hooks.
    kyd::sidecar::SidecarState state;
    kyd::shell::Handlers handlers;
    handlers.command = [&state](kyd::shell::WindowShell& shell, const std::string& name, const std::string& args) {
        kyd::bridge::Context ctx{state, shell};
        return kyd::bridge::dispatchText(ctx, name, args);
    };
    handlers.setup = [&state](kyd::shell::WindowShell& shell) { kyd::app::startupHook(shell, state); };
    handlers.windowEvent = [&state](kyd::shell::WindowShell& shell, const std::string& label,
                                    kyd::shell::WindowEvent event) {
        kyd::app::windowEventListener(shell, state, label, event);
    };

    // Step 4: the compiled configuration.
    kyd::app::AppConfig config = buildConfigOnLargeStack();

    // Step 5: windows, embedded UI, start-up hook, event loop.
    return kyd::shell::runShell(config, handlers);
}
