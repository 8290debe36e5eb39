#include "http/server.hpp"

#include <filesystem>
#include <fstream>

#include "modules/health/routes.hpp"

namespace kyd::http {

namespace {

std::string statusText(int status) {
    switch (status) {
        case 400: return "Bad request";
        case 404: return "Not found";
        case 405: return "Method not allowed";
        case 413: return "Request body too large";
        default: return status >= 500 ? "Internal server error" : "Request failed";
    }
}

}  // namespace

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

Server::Server(ServerOptions options) : options_(std::move(options)) {
    for (const std::string prefix : {"", "/api"}) {
        modules::health::mount(server_, prefix, options_);
    }
    if (!options_.webRoot.empty() && std::filesystem::is_directory(options_.webRoot)) {
        server_.set_mount_point("/", options_.webRoot);
        // Unknown non-API paths fall back to the single-page app.
        const std::string index = options_.webRoot + "/index.html";
        server_.set_error_handler([index](const httplib::Request& req, httplib::Response& res) {
            if (res.status == 404 && req.method == "GET" && req.path.rfind("/api/", 0) != 0) {
                std::ifstream in(index, std::ios::binary);
                if (in) {
                    std::string body((std::istreambuf_iterator<char>(in)), {});
                    res.status = 200;
                    res.set_content(body, "text/html; charset=utf-8");
                    return;
                }
            }
            sendJson(res, res.status, {{"error", statusText(res.status)}});
        });
    } else {
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            sendJson(res, res.status, {{"error", statusText(res.status)}});
        });
    }
}

int Server::bind() {
    if (options_.port == 0) return server_.bind_to_any_port(options_.host);
    return server_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

bool Server::listen() { return server_.listen_after_bind(); }

void Server::stop() { server_.stop(); }

}  // namespace kyd::http
