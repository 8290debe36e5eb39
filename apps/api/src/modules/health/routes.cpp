#include "modules/health/routes.hpp"

namespace kyd::modules::health {

void mount(httplib::Server& server, const std::string& prefix, const http::ServerOptions& options) {
    const nlohmann::json body = {
        {"ok", true}, {"runtime", options.runtime}, {"driver", options.driver}};
    server.Get(prefix + "/health", [body](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, 200, body);
    });
}

}  // namespace kyd::modules::health
