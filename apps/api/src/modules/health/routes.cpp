#include "modules/health/routes.hpp"

namespace kyd::modules::health {

void mount(http::Router& router, const http::AppContext& app) {
    // Built by hand to keep the member order fixed.
    const std::string body = "{\"ok\":true,\"runtime\":" + nlohmann::json(app.options.runtime).dump() +
                             ",\"driver\":" + nlohmann::json(app.options.driver).dump() + "}";
    router.get("/health", [body](http::Request&, http::Response& res) {
        res.status = 200;
        res.body = body;
    });
}

}  // namespace kyd::modules::health
