/*
 * Mounts every module's routes on one router. Access control is installed first, then health, and,
 * only when a database is present, auth, companies and financial years.
 */
#include "modules/modules.hpp"

#include "core/access.hpp"
#include "modules/auth/routes.hpp"
#include "modules/companies/routes.hpp"
#include "modules/fy/routes.hpp"
#include "modules/health/routes.hpp"

namespace kyd::modules {

void mountAll(http::Router& router, const http::AppContext& app) {
    core::installAccessControl(router, app);
    health::mount(router, app);
    if (!app.db) return;  // tests of the HTTP layer alone
    auth::mount(router, app);
    companies::mount(router, app);
    fy::mount(router, app);
}

}  // namespace kyd::modules
