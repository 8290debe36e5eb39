#pragma once

#include <functional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace kyd::http {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;          // 0 picks a free port
    std::string webRoot;      // built web UI served at "/" when set
    std::string runtime = "desktop";  // "desktop" (Local mode) or "web"
    std::string driver = "sqlite";
};

// Writes a JSON reply with the given status.
void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

// Routes of the API are mounted twice: at the root (Local mode, the desktop
// host's base URL) and under /api (web edition, same origin as the UI).
using RouteMount = std::function<void(httplib::Server&, const std::string& prefix)>;

class Server {
public:
    explicit Server(ServerOptions options);
    // Binds the socket; returns the bound port or -1.
    int bind();
    // Serves until stop() is called.
    bool listen();
    void stop();
    httplib::Server& raw() { return server_; }
    const ServerOptions& options() const { return options_; }

private:
    ServerOptions options_;
    httplib::Server server_;
};

}  // namespace kyd::http
