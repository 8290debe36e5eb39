#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kyd::platform {

// One child process run to completion with its output captured.
struct ProcessSpec {
    std::string program;             // a path, or a bare name looked up through PATH
    std::vector<std::string> args;   // arguments after the program name
    std::map<std::string, std::string> env;  // added to the host's environment
    std::string workingDir;          // empty: the host's current directory
    std::optional<std::string> stdinText;    // absent: standard input closed
};

struct ProcessResult {
    bool started = false;
    std::string startError;  // the operating system's text when not started
    std::string stdinError;  // the text of a failed write to standard input
    int exitCode = -1;       // exit status, or 128 + signal number
    bool exitedNormally = false;
    std::string out;
    std::string err;
};

// Starts the program without a terminal of its own, waits for it with no
// time limit and collects both output streams.
ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace kyd::platform
