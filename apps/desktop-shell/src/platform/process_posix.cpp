/*
 * Runs one child process to completion with posix_spawnp, feeding optional standard input and
 * capturing standard output and error through pipes. The steps run in a fixed order: create the
 * pipes, build the environment and argument arrays, spawn, close the child's pipe ends in the
 * parent, write all of standard input, drain both outputs with poll, then reap with waitpid.
 * Closing the write ends before reading is what lets the reads reach end of file once the child
 * exits. The Fd guards close every remaining descriptor on any return.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.hpp"

extern char** environ;

namespace kyd::platform {

namespace {

// Owns one descriptor, with -1 meaning none, so close() may be called repeatedly and the
// destructor may run after it.
struct Fd {
    int fd = -1;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool makePipe(Fd& r, Fd& w) {
    int p[2];
    // O_CLOEXEC keeps these ends out of the child, except where a dup2 in the spawn actions copies
    // one to descriptor 0, 1 or 2.
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    r.fd = p[0];
    w.fd = p[1];
    return true;
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
    ProcessResult result;
    Fd inR, inW, outR, outW, errR, errW;
    // The stdin pipe is made only when text is given; the errno of the failed pipe2 becomes
    // startError.
    if ((spec.stdinText && !makePipe(inR, inW)) || !makePipe(outR, outW) || !makePipe(errR, errW)) {
        result.startError = std::strerror(errno);
        return result;
    }

    // Environment: the host's, with the additions replacing equal names.
    std::vector<std::string> envStrings;
    // An entry without '=' keeps its whole text as the name.
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (!spec.env.contains(name)) envStrings.push_back(std::move(entry));
    }
    for (const auto& [k, v] : spec.env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{spec.program};
    argStrings.insert(argStrings.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (spec.stdinText) {
        posix_spawn_file_actions_adddup2(&actions, inR.fd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errW.fd, 2);
    if (!spec.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session: the child has no controlling terminal of the host's.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so strerror(rc) is used
    // below.
    int rc = posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    inR.close();
    outW.close();
    errW.close();
    if (rc != 0) {
        result.startError = std::strerror(rc);
        return result;
    }
    result.started = true;

    if (spec.stdinText) {
        // A child that exits early must not kill the host with SIGPIPE.
        struct sigaction ignore{}, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        const std::string& text = *spec.stdinText;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(inW.fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                result.stdinError = std::strerror(errno);
                break;
            }
            done += static_cast<size_t>(n);
        }
        sigaction(SIGPIPE, &previous, nullptr);
        inW.close();
    }

    pollfd fds[2] = {{outR.fd, POLLIN, 0}, {errR.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the streams not yet at end of file; a finished stream gets fd -1, which poll then
    // skips.
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            result.waitError = std::strerror(errno);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0) break;
        if (errno == EINTR) continue;
        if (result.waitError.empty()) result.waitError = std::strerror(errno);
        return result;
    }
    if (WIFEXITED(status)) {
        result.exitedNormally = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Example: a child killed by SIGKILL (9) reports exitCode 137, with exitedNormally false.
        result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace kyd::platform
