// Ending a process tree on Linux, the counterpart of "taskkill /PID n /T /F".
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "platform/process.hpp"

namespace kyd::platform {

std::string exitCodeText(std::uint32_t code) {
    if (code & 0x80000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", code);
        return std::string("exit code: ") + hex;
    }
    return "exit code: " + std::to_string(code);
}

std::string exitStatusText(const ProcessResult& result) {
    if (!result.exitedNormally && result.exitCode > 128) return "signal: " + std::to_string(result.exitCode - 128);
    return exitCodeText(static_cast<std::uint32_t>(result.exitCode));
}

std::vector<std::string> taskkillArguments(std::uint32_t pid) { return {"/PID", std::to_string(pid), "/T", "/F"}; }

namespace {

struct ProcInfo {
    int ppid = 0;
    int pgrp = 0;
    bool ended = false;  // zombie or dead: nothing left to end
};

// Every process of the system, from /proc/<pid>/stat.
std::map<int, ProcInfo> scanProcesses() {
    std::map<int, ProcInfo> all;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return all;
    while (dirent* e = readdir(dir)) {
        int pid = 0;
        std::string_view name(e->d_name);
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        std::string path = "/proc/" + std::string(name) + "/stat";
        FILE* f = std::fopen(path.c_str(), "re");
        if (f == nullptr) continue;
        char buffer[1024];
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        std::string_view stat(buffer, n);
        // "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses.
        size_t close = stat.rfind(')');
        if (close == std::string_view::npos) continue;
        char state = 0;
        ProcInfo info;
        std::string rest(stat.substr(close + 1));
        if (std::sscanf(rest.c_str(), " %c %d %d", &state, &info.ppid, &info.pgrp) != 3) continue;
        info.ended = state == 'Z' || state == 'X' || state == 'x';
        all[pid] = info;
    }
    closedir(dir);
    return all;
}

bool signallable(int pid) { return pid > 1 && pid != getpid(); }

}  // namespace

std::vector<int> processTree(int root) {
    std::vector<int> tree;
    if (!signallable(root)) return tree;
    std::map<int, ProcInfo> all = scanProcesses();
    std::multimap<int, int> children;
    for (const auto& [pid, info] : all) children.emplace(info.ppid, pid);
    std::set<int> seen;
    std::vector<int> pending{root};
    for (const auto& [pid, info] : all) {
        if (info.pgrp == root) pending.push_back(pid);
    }
    while (!pending.empty()) {
        int pid = pending.back();
        pending.pop_back();
        if (!seen.insert(pid).second) continue;
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) pending.push_back(it->second);
    }
    for (int pid : seen) {
        auto it = all.find(pid);
        if (it != all.end() && !it->second.ended && signallable(pid)) tree.push_back(pid);
    }
    return tree;
}

void endProcessTree(int root) {
    if (!signallable(root)) return;
    // Signalled round by round until nothing of the tree is left, so that a
    // process started while the tree was being ended is caught as well. A
    // process stuck in the kernel could outlive SIGKILL for a while; the
    // wait is bounded so that closing the window never hangs on it.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<int> tree = processTree(root);
        if (tree.empty() || Clock::now() > deadline) return;
        kill(-root, SIGKILL);
        for (int pid : tree) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<double> processStartTime(int pid) {
    if (pid <= 0) return std::nullopt;
    std::string stat;
    {
        std::string path = "/proc/" + std::to_string(pid) + "/stat";
        FILE* f = std::fopen(path.c_str(), "re");
        if (f == nullptr) return std::nullopt;
        char buffer[1024];
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        stat.assign(buffer, n);
    }
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Field 22 (start time in clock ticks after boot) is the 20th after the name.
    unsigned long long ticks = 0;
    std::string rest = stat.substr(close + 1);
    if (std::sscanf(rest.c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1) {
        return std::nullopt;
    }
    unsigned long long bootTime = 0;
    if (FILE* f = std::fopen("/proc/stat", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::sscanf(line, "btime %llu", &bootTime) == 1) break;
        }
        std::fclose(f);
    }
    long hz = sysconf(_SC_CLK_TCK);
    if (bootTime == 0 || hz <= 0) return std::nullopt;
    return static_cast<double>(bootTime) + static_cast<double>(ticks) / static_cast<double>(hz);
}

void terminateChild(int pid) {
    if (!signallable(pid)) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace kyd::platform
