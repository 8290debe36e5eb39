#pragma once

#include <cstdint>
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
    std::string waitError;   // the text of a failure while collecting output or waiting
    int exitCode = -1;       // exit status, or 128 + signal number
    bool exitedNormally = false;
    std::string out;
    std::string err;
};

// Starts the program without a terminal of its own, waits for it with no
// time limit and collects both output streams.
ProcessResult runProcess(const ProcessSpec& spec);

// The exit status as text: "exit code: N" (N in decimal, or "0x" and
// hexadecimal when the high bit of the 32-bit code is set, as Windows codes
// such as 0xC0000005 are written); "signal: N" for a process ended by a
// signal.
std::string exitStatusText(const ProcessResult& result);
std::string exitCodeText(std::uint32_t code);

// Windows: the arguments of the system tool taskkill that end a process and
// all its descendants forcibly.
std::vector<std::string> taskkillArguments(std::uint32_t pid);

// Linux: the live (not yet ended) processes of the tree of pid: pid itself,
// every member of the process group pid, and every descendant of those,
// found through /proc. The host's own process is never part of it.
std::vector<int> processTree(int pid);

// Ends the tree of pid (see processTree) with SIGKILL, as taskkill /T /F
// does, and waits until its processes have ended. Ids 0 and 1 and the host's
// own id are never signalled.
void endProcessTree(int pid);

// Ends a child of this process and reaps it; errors are ignored.
void terminateChild(int pid);

// The wall-clock time (seconds since the epoch) at which a live process
// started, from /proc; absent when the process does not exist.
std::optional<double> processStartTime(int pid);

}  // namespace kyd::platform
