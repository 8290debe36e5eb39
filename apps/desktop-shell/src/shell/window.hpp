#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "bridge/result.hpp"

// The window shell: our own layer between the host and the platform's web
// view. The rest of the host sees only this header; the GTK + WebKitGTK
// backend lives in shell/webkitgtk/.
namespace kyd::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

// Services the host asks of the shell while it runs. All calls are made on
// the main thread; the dialogs are modal and return when the user closes them.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    // Labels of the open web-view windows, in the shell's enumeration order.
    virtual std::vector<std::string> windowLabels() const = 0;
    // Sets a window's title; false when there is no such window.
    virtual bool setTitle(const std::string& label, const std::string& title) = 0;
    virtual void messageDialog(const std::string& title, const std::string& text) = 0;
    virtual bool askDialog(const std::string& title, const std::string& text) = 0;
    virtual std::optional<std::string> openFileDialog(const std::string& title, const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                                      const std::vector<FileFilter>& filters) = 0;
};

enum class WindowEvent { CloseRequested, Destroyed };

// What the host registers with the shell before it runs.
struct Handlers {
    // Runs one named command with its JSON argument text (the command table).
    std::function<bridge::Reply(WindowShell&, const std::string& name, const std::string& argsJson)> command;
    // Runs once after the main window exists, before the event loop.
    std::function<void(WindowShell&)> setup;
    // Runs for every event of every window; the event always goes ahead.
    std::function<void(WindowShell&, const std::string& label, WindowEvent)> windowEvent;
};

// Creates the configured windows, serves the embedded web UI into them, runs
// the setup handler and then the event loop until the last window closes.
// Returns the process exit status.
int runShell(const app::AppConfig& config, const Handlers& handlers);

}  // namespace kyd::shell
