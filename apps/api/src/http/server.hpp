#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/router.hpp"

namespace kyd::db {
class Database;
}

namespace kyd::http {

// The origin the desktop host serves the UI from. Every call of the
// desktop UI to the Local API is cross-origin from here.
inline constexpr const char* kDesktopOrigin = "kyd://app";

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;                  // 0 picks a free port
    std::string webRoot;              // built web UI served at "/" when set
    std::string runtime = "desktop";  // "desktop" (Local mode) or "web"
    std::string driver = "sqlite";
    std::vector<std::string> corsOrigins;   // web origins allowed besides the desktop origin
    std::vector<std::string> allowedHosts;  // Host names accepted besides the loopback names
    std::string uploadsDir;                 // stored files (photos, logos); empty: uploads refused
};

// What modules get when they mount their routes.
struct AppContext {
    ServerOptions options;
    std::shared_ptr<db::Database> db;  // may be null in tests of the HTTP layer
};

// The HTTP server. API routes answer at the root (Local mode: the desktop
// host hands the UI http://127.0.0.1:<port>) and under /api (web edition:
// the UI and the API share one origin). In the web edition only /health is
// answered at the root besides the UI.
//
// Conventions kept here for every route: JSON replies for every error (404,
// 405, 413, 500 included); a body limit per route; cross-origin calls only
// from the desktop origin and the configured origins; on a loopback address,
// requests must name a loopback Host (DNS rebinding).
class Server {
public:
    explicit Server(ServerOptions options, std::shared_ptr<db::Database> db = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Router& router();
    const ServerOptions& options() const;
    // Binds the socket; returns the bound port or -1.
    int bind();
    // Serves until stop() is called; in-flight requests are finished first.
    bool listen();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kyd::http
