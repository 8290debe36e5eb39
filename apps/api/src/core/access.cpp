/*
 * Authenticates API requests and grants company and branch access before a route runs.
 * installAccessControl adds a router hook that skips public routes and otherwise takes a bearer
 * token, or an access_token query value where the route allows it. The hook then loads the live
 * session and user into the request context and applies the password-change gate. For company
 * routes it finds the company and optional branch from the path or the X-Company-Id and
 * X-Location-Id headers. enterCompany then fills in the company data, membership, role codes and
 * permissions, and checks the branch against usableLocations.
 */
#include "core/access.hpp"

#include <algorithm>
#include <charconv>

#include "core/catalog.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace kyd::core {

using http::HttpError;

// Accepts only a positive decimal that uses every character. "12" gives 12, while "", "0", "-3",
// "+5", "12a" and values past int64 give nullopt.
std::optional<std::int64_t> parseId(const std::string& text) {
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v <= 0) return std::nullopt;
    return v;
}

// JSON integers and numeric strings follow the same positive-id rule. Every other JSON type gives
// nullopt.
std::optional<std::int64_t> jsonId(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v > 0) return v;
        return std::nullopt;
    }
    if (value.is_string()) return parseId(value.get<std::string>());
    return std::nullopt;
}

std::string requestToken(const http::Request& req, bool allowQuery) {
    const std::string auth = req.header("Authorization");
    // Only the "Bearer " and "bearer " spellings count, and size > 7 requires something after
    // them. Trailing spaces are dropped, so a header with only spaces after the scheme yields no
    // token.
    if (auth.size() > 7 && (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0)) {
        std::string t = auth.substr(7);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty()) return t;
    }
    // The query value is used only when the route allows it and the header gave nothing. It is
    // returned untrimmed.
    if (allowQuery && req.hasQuery("access_token")) return req.queryValue("access_token");
    return {};
}

bool authenticate(db::Connection& conn, const std::string& token, http::RequestContext& ctx) {
    // Tokens that are empty or longer than 200 characters are refused before any query. Sessions
    // are matched on tokenHash(token) and must not be revoked.
    if (token.empty() || token.size() > 200) return false;
    auto rows = conn.run(
                        "SELECT s.id AS sid, s.access_expires_at, u.id, u.name, u.email, u.is_system_admin, "
                        "u.must_change_password, u.is_active, u.tenant_id, u.tenant_role "
                        "FROM auth_sessions s JOIN users u ON u.id = s.user_id "
                        "WHERE s.access_hash = ? AND s.revoked_at IS NULL",
                        {tokenHash(token)})
                    .rows;
    if (rows.empty()) return false;
    const auto& r = rows[0];
    // Expiry is checked by text comparison, so it is correct only when access_expires_at and
    // isoNow use the same format. An expiry equal to now counts as expired. An inactive user is
    // refused the same way.
    if (r.text("access_expires_at") <= isoNow() || r.i64("is_active") != 1) return false;
    ctx.userId = r.i64("id");
    ctx.sessionId = r.i64("sid");
    ctx.userName = r.text("name");
    ctx.userEmail = r.text("email");
    ctx.isSystemAdmin = r.i64("is_system_admin") == 1;
    ctx.mustChangePassword = r.i64("must_change_password") == 1;
    ctx.tenantId = r.optI64("tenant_id");
    // A null tenant_role becomes an empty role.
    ctx.tenantRole = r.optText("tenant_role").value_or("");
    return true;
}

// Returns the company's active branches in id order. Admins, and non-admins with no assignment in
// this company, get all of them; everyone else gets the intersection. Example: active {1,2,3} and
// assigned {3,9} give {3}.
std::vector<std::int64_t> usableLocations(db::Connection& conn, std::int64_t userId, std::int64_t companyId,
                                          bool isAdmin) {
    std::vector<std::int64_t> all;
    for (const auto& r : conn.run("SELECT id FROM locations WHERE company_id = ? AND status = 'active' ORDER BY id",
                                  {companyId})
                             .rows) {
        all.push_back(r.i64("id"));
    }
    if (isAdmin) return all;
    std::vector<std::int64_t> assigned;
    for (const auto& r : conn.run("SELECT ul.location_id FROM user_locations ul JOIN locations l ON l.id = "
                                  "ul.location_id WHERE ul.user_id = ? AND l.company_id = ?",
                                  {userId, companyId})
                             .rows) {
        assigned.push_back(r.i64("location_id"));
    }
    if (assigned.empty()) return all;
    std::vector<std::int64_t> out;
    for (auto id : all) {
        if (std::find(assigned.begin(), assigned.end(), id) != assigned.end()) out.push_back(id);
    }
    return out;
}

void enterCompany(db::Connection& conn, http::RequestContext& ctx, std::int64_t companyId,
                  std::optional<std::int64_t> locationId) {
    // One error value is reused, so a missing company, a deleted company and a non-member all get
    // the same answer.
    const HttpError denied(403, "You do not have access to this company", "COMPANY_FORBIDDEN");
    auto company = conn.run("SELECT id, country, deleted_at FROM companies WHERE id = ?", {companyId}).rows;
    if (company.empty() || !company[0].isNull("deleted_at")) throw denied;
    ctx.companyId = companyId;
    ctx.country = company[0].text("country");
    auto opts = conn.run("SELECT bom_enabled, boq_enabled FROM company_options WHERE company_id = ?", {companyId}).rows;
    // With no company_options row, both options are off.
    ctx.bomEnabled = !opts.empty() && opts[0].i64("bom_enabled") == 1;
    ctx.boqEnabled = !opts.empty() && opts[0].i64("boq_enabled") == 1;

    auto membership = conn.run("SELECT role, dashboard, is_active FROM memberships WHERE user_id = ? AND company_id = ?",
                               {*ctx.userId, companyId})
                          .rows;
    // An inactive membership counts as none. A system admin may enter without one; they then get
    // no role codes, but through isOrgAdmin they get every catalogue permission.
    const bool member = !membership.empty() && membership[0].i64("is_active") == 1;
    if (!member && !ctx.isSystemAdmin) throw denied;
    if (member) {
        ctx.membershipRole = membership[0].text("role");
        // Any dashboard value other than "pos" becomes "accounting".
        ctx.dashboard = membership[0].text("dashboard") == "pos" ? "pos" : "accounting";
    }
    // Clearing first keeps roles and permissions from an earlier company out of this context.
    ctx.roleCodes.clear();
    ctx.permissions.clear();
    if (member) {
        // Both the assignment and the role must belong to this company, and the role must be
        // active and have a code.
        for (const auto& r : conn.run("SELECT r.code FROM user_roles ur JOIN roles r ON r.id = ur.role_id "
                                      "WHERE ur.user_id = ? AND ur.company_id = ? AND r.company_id = ? "
                                      "AND r.is_active = 1 AND r.code IS NOT NULL ORDER BY r.id",
                                      {*ctx.userId, companyId, companyId})
                                 .rows) {
            ctx.roleCodes.push_back(r.text("code"));
        }
        for (const auto& r : conn.run("SELECT DISTINCT rp.perm_key FROM user_roles ur "
                                      "JOIN roles r ON r.id = ur.role_id JOIN role_permissions rp ON rp.role_id = r.id "
                                      "WHERE ur.user_id = ? AND ur.company_id = ? AND r.company_id = ? AND r.is_active = 1",
                                      {*ctx.userId, companyId, companyId})
                                 .rows) {
            // Only keys of the catalogue (every product of it is enabled).
            const std::string key = r.text("perm_key");
            if (catalog().find(key)) ctx.permissions.insert(key);
        }
    }
    // Org admins are system admins, members with role "admin", or holders of an "org_admin" role
    // code. Each of them receives every catalogue permission.
    ctx.isOrgAdmin = ctx.isSystemAdmin || ctx.membershipRole == "admin" ||
                     std::find(ctx.roleCodes.begin(), ctx.roleCodes.end(), "org_admin") != ctx.roleCodes.end();
    if (ctx.isOrgAdmin) {
        for (const auto& p : catalog().permissions) ctx.permissions.insert(p.key);
    }
    // Resetting here means a request without a branch never keeps an earlier branch.
    ctx.locationId.reset();
    if (locationId) {
        // isOrgAdmin is passed as the admin flag, so org admins may enter any active branch of the
        // company.
        auto usable = usableLocations(conn, *ctx.userId, companyId, ctx.isOrgAdmin);
        if (std::find(usable.begin(), usable.end(), *locationId) == usable.end()) {
            throw HttpError(403, "You do not have access to this branch", "LOCATION_FORBIDDEN");
        }
        ctx.locationId = locationId;
    }
}

void installAccessControl(http::Router& router, const http::AppContext& app) {
    auto database = app.db;
    // Checks run in a fixed order: public routes return first, then the database, token, session
    // and password-change checks, and company routes alone continue to company entry.
    router.use([database](http::Request& req, const http::Route& route) {
        if (route.options.access == http::Access::Public) return;
        if (!database) throw HttpError(503, "Database not available", "NO_DATABASE");
        auto conn = database->acquire();
        const std::string token = requestToken(req, route.options.queryToken);
        if (token.empty()) throw HttpError(401, "Authentication required", "UNAUTHENTICATED");
        if (!authenticate(*conn, token, req.context)) {
            throw HttpError(401, "Session expired. Please sign in again.", "UNAUTHENTICATED");
        }
        // A user who must change their password can reach only routes marked duringPasswordChange.
        if (req.context.mustChangePassword && !route.options.duringPasswordChange) {
            throw HttpError(403, "Password change required", "PASSWORD_CHANGE_REQUIRED");
        }
        if (route.options.access != http::Access::Company) return;

        // /companies/:id/... routes are often sent without company headers:
        // the path decides there.
        std::optional<std::int64_t> companyId;
        std::optional<std::int64_t> locationId;
        const std::string headerCompany = req.header("X-Company-Id");
        const std::string headerLocation = req.header("X-Location-Id");
        // On /companies/:id paths the path supplies the company. A location header counts only
        // when X-Company-Id parses to that same id; otherwise, or when it does not parse, the
        // request has no branch.
        if (route.pattern.rfind("/companies/:id", 0) == 0) {
            companyId = req.idParam("id");
            if (!headerLocation.empty() && parseId(headerCompany) == companyId) locationId = parseId(headerLocation);
        } else {
            // Other company routes need X-Company-Id. A missing or unparseable company header, or
            // an unparseable location header, gives 400.
            if (headerCompany.empty()) throw HttpError(400, "Select a company first", "COMPANY_REQUIRED");
            companyId = parseId(headerCompany);
            if (!companyId) throw HttpError(400, "Invalid X-Company-Id", "COMPANY_REQUIRED");
            if (!headerLocation.empty()) {
                locationId = parseId(headerLocation);
                if (!locationId) throw HttpError(400, "Invalid X-Location-Id", "LOCATION_REQUIRED");
            }
        }
        enterCompany(*conn, req.context, *companyId, locationId);
    });
}

}  // namespace kyd::core
