#pragma once

// Who is calling: the bearer token, the forced password change, and the
// working company and branch with the caller's permissions there. Installed
// as router middleware; every route says what it needs (RouteOptions::access).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::core {

void installAccessControl(http::Router& router, const http::AppContext& app);

// The token of a request: "Authorization: Bearer <token>", or, where the
// route allows it, the access_token query parameter.
std::string requestToken(const http::Request& req, bool allowQuery);

// Fills ctx with the user of a valid, unrevoked, unexpired access token of an
// active user. False when there is none.
bool authenticate(db::Connection& conn, const std::string& token, http::RequestContext& ctx);

// Fills ctx with the company, membership, roles and permissions, and checks
// the branch when one is given. 403 when the user may not work there.
void enterCompany(db::Connection& conn, http::RequestContext& ctx, std::int64_t companyId,
                  std::optional<std::int64_t> locationId);

// The branches of a company the user may use: active ones, limited to the
// user's assigned branches when any are assigned (administrators: all).
std::vector<std::int64_t> usableLocations(db::Connection& conn, std::int64_t userId, std::int64_t companyId,
                                          bool isAdmin);

// A positive integer from a header, a JSON number or a decimal string.
std::optional<std::int64_t> parseId(const std::string& text);
std::optional<std::int64_t> jsonId(const nlohmann::json& value);

}  // namespace kyd::core
