/*
 * Performs a single TCP request/response: resolve, connect under a time limit, send everything,
 * then read until close or timeout. The connect runs non-blocking so that poll can bound it. The
 * socket is then switched back to blocking, so SO_RCVTIMEO governs each recv.
 */
#include "platform/tcp.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace kyd::platform {

namespace {

// Closes its descriptor when the exchange returns by any path.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

bool connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    if (::connect(fd, addr, len) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; completion is then signalled
        // as writability.
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        // A result of 0 means the limit passed and a negative one means poll failed; both count as
        // not connected.
        if (rc <= 0) return false;
        int error = 0;
        socklen_t size = sizeof error;
        // Writability alone does not mean success; SO_ERROR holds the connect outcome, for example
        // a refused connection.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

std::optional<std::string> tcpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                       int connectMs, int receiveMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
    Socket s;
    s.fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    bool connected = s.fd >= 0 && connectWithin(s.fd, found->ai_addr, found->ai_addrlen, connectMs);
    freeaddrinfo(found);
    if (!connected) return std::nullopt;

    // Example: a receiveMs of 1500 gives 1 s and 500000 µs.
    timeval limit{receiveMs / 1000, (receiveMs % 1000) * 1000};
    if (setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return std::nullopt;

    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the host; the error is
        // returned instead.
        ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        sent += static_cast<size_t>(n);
    }

    std::string received;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // closed by the peer, timed out or failed
        }
    }
    return received;
}

}  // namespace kyd::platform
