#include "modules/modules.hpp"

#include "modules/health/routes.hpp"

namespace kyd::modules {

void mountAll(http::Router& router, const http::AppContext& app) {
    health::mount(router, app);
}

}  // namespace kyd::modules
