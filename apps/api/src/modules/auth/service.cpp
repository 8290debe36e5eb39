/*
 * Manages login sessions and one-time auth tokens in the database, and builds the user and
 * company/location payloads for the client. createSession clears the user's dead sessions and
 * stores hashes of a fresh access/refresh pair. refreshSession rotates that pair through
 * rotateOnce, retrying when a concurrent rotation wins. For a grace period it hands back the same
 * new pair to anyone still presenting the replaced refresh token. issueAuthToken, peekAuthToken
 * and consumeAuthToken cover purpose-bound tokens, where consume lets only one caller mark a token
 * used.
 */
#include "modules/auth/service.hpp"

#include <algorithm>

#include "core/access.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace kyd::modules::auth {

using core::isoMoment;
using core::now;
using core::tokenHash;

// Returns JSON null when no user has this id. Nullable text columns become JSON null, and each
// flag is true only when its column equals 1.
nlohmann::json userJson(db::Connection& conn, std::int64_t userId) {
    auto rows = conn.run("SELECT id, email, name, username, is_system_admin, must_change_password, avatar_path, "
                         "email_verified, tenant_id, tenant_role FROM users WHERE id = ?",
                         {userId})
                    .rows;
    if (rows.empty()) return nullptr;
    const auto& r = rows[0];
    auto opt = [](const std::optional<std::string>& v) -> nlohmann::json {
        if (v) return *v;
        return nullptr;
    };
    return {{"id", r.i64("id")},
            {"email", r.text("email")},
            {"name", r.text("name")},
            {"username", opt(r.optText("username"))},
            {"isSystemAdmin", r.i64("is_system_admin") == 1},
            {"mustChangePassword", r.i64("must_change_password") == 1},
            {"avatarPath", opt(r.optText("avatar_path"))},
            {"emailVerified", r.i64("email_verified") == 1},
            {"tenantRole", opt(r.optText("tenant_role"))}};
}

// The grace rows are deleted first because they are found through a subquery on auth_sessions,
// which would no longer match once those sessions are gone. Only token hashes are stored, so the
// plaintext pair exists only in the return value.
TokenPair createSession(db::Connection& conn, std::int64_t userId, const std::string& userAgent) {
    TokenPair pair{core::randomToken(), core::randomToken()};
    const std::int64_t t = now();
    // Forget the user's sessions that can no longer be used.
    const char* dead = "user_id = ? AND (refresh_expires_at < ? OR revoked_at IS NOT NULL)";
    conn.run(std::string("DELETE FROM auth_session_grace WHERE session_id IN (SELECT id FROM auth_sessions WHERE ") +
                 dead + ")",
             {userId, isoMoment(t)});
    conn.run(std::string("DELETE FROM auth_sessions WHERE ") + dead, {userId, isoMoment(t)});
    // The user agent is cut to 500 characters, and created_at and last_used_at start equal.
    conn.run("INSERT INTO auth_sessions (user_id, access_hash, access_expires_at, refresh_hash, refresh_expires_at, "
             "user_agent, created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {userId, tokenHash(pair.token), isoMoment(t + kAccessTtl), tokenHash(pair.refreshToken),
              isoMoment(t + kRefreshTtl), userAgent.substr(0, 500), isoMoment(t), isoMoment(t)});
    return pair;
}

namespace {

// Done means the pair argument holds the tokens to return. Refused ends the refresh, while Raced
// asks the caller to try again with a fresh read.
enum class Rotation { Done, Refused, Raced };

// A session matches if the token is its current refresh token or the one replaced by the last
// rotation. Revoked sessions and inactive users are never matched.
Rotation rotateOnce(db::Connection& conn, const std::string& refreshToken, TokenPair& pair) {
    const std::string hash = tokenHash(refreshToken);
    const std::string nowText = isoMoment(now());
    db::Transaction tx(conn);
    auto rows = conn.run("SELECT s.id, s.refresh_hash, s.refresh_expires_at, s.prev_refresh_hash, s.prev_valid_until, "
                         "u.is_active FROM auth_sessions s JOIN users u ON u.id = s.user_id "
                         "WHERE (s.refresh_hash = ? OR s.prev_refresh_hash = ?) AND s.revoked_at IS NULL",
                         {hash, hash})
                    .rows;
    if (rows.empty()) return Rotation::Refused;
    const auto& r = rows[0];
    const std::int64_t sessionId = r.i64("id");
    // Timestamps are ISO text compared as strings, which orders correctly only while isoMoment
    // keeps one fixed format. A refresh expiry equal to now already counts as expired.
    if (r.i64("is_active") != 1 || r.text("refresh_expires_at") <= nowText) return Rotation::Refused;

    if (r.text("refresh_hash") != hash) {
        // The token replaced by the last rotation, inside the grace window:
        // the same pair again, so that two tabs refreshing at once (sharing
        // their storage) keep one session.
        if (r.isNull("prev_valid_until") || r.text("prev_valid_until") < nowText) return Rotation::Refused;
        // Reaching here means the token equals prev_refresh_hash and prev_valid_until is not yet
        // past; a deadline equal to now is still accepted.
        auto sealed = conn.run("SELECT sealed_pair FROM auth_session_grace WHERE session_id = ?", {sessionId}).rows;
        if (sealed.empty()) return Rotation::Refused;
        // The sealed pair can be opened only with the replaced refresh token. A result without the
        // newline separator is refused.
        const std::string plain = core::openWith(refreshToken, sealed[0].text("sealed_pair"));
        const auto sep = plain.find('\n');
        if (sep == std::string::npos) return Rotation::Refused;
        pair = {plain.substr(0, sep), plain.substr(sep + 1)};
        return Rotation::Done;
    }

    pair = {core::randomToken(), core::randomToken()};
    const std::int64_t t = now();
    // The WHERE on refresh_hash makes this a compare-and-swap: if a parallel rotation already
    // replaced the hash, zero rows change. The old hash becomes prev_refresh_hash, valid until now
    // plus kRefreshGrace.
    auto changed = conn.run("UPDATE auth_sessions SET access_hash = ?, access_expires_at = ?, refresh_hash = ?, "
                            "prev_refresh_hash = ?, prev_valid_until = ?, last_used_at = ? "
                            "WHERE id = ? AND refresh_hash = ?",
                            {tokenHash(pair.token), isoMoment(t + kAccessTtl), tokenHash(pair.refreshToken), hash,
                             isoMoment(t + kRefreshGrace), isoMoment(t), sessionId, hash});
    // Another refresh of the same session committed in between: read again.
    if (changed.affected != 1) return Rotation::Raced;
    // Each session keeps at most one grace row, replaced on each rotation. It is sealed with the
    // old refresh token so a later grace request can rebuild exactly this pair.
    conn.run("DELETE FROM auth_session_grace WHERE session_id = ?", {sessionId});
    conn.run("INSERT INTO auth_session_grace (session_id, sealed_pair) VALUES (?, ?)",
             {sessionId, core::sealWith(refreshToken, pair.token + "\n" + pair.refreshToken)});
    tx.commit();
    return Rotation::Done;
}

}  // namespace

// Tokens that are empty or longer than 200 characters are rejected before any query. At most three
// attempts are made, so a session that loses three races in a row gets no pair.
std::optional<TokenPair> refreshSession(db::Connection& conn, const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 200) return std::nullopt;
    TokenPair pair;
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (rotateOnce(conn, refreshToken, pair)) {
            case Rotation::Done: return pair;
            case Rotation::Refused: return std::nullopt;
            case Rotation::Raced: break;
        }
    }
    return std::nullopt;
}

// Revocation only stamps revoked_at; the next createSession for this user deletes these rows.
void revokeUserSessions(db::Connection& conn, std::int64_t userId) {
    conn.run("UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL",
             {core::isoNow(), userId});
}

// Returns JSON null for an unknown user. Otherwise it lists the companies the user can enter, each
// with its usable active locations, plus an optional suggested company and location.
nlohmann::json contextsFor(db::Connection& conn, std::int64_t userId) {
    auto users = conn.run("SELECT is_system_admin, last_company_id, last_location_id, remember_last_context "
                          "FROM users WHERE id = ?",
                          {userId})
                     .rows;
    if (users.empty()) return nullptr;
    const auto& u = users[0];
    const bool sysAdmin = u.i64("is_system_admin") == 1;
    const auto lastCompany = u.optI64("last_company_id");
    const auto lastLocation = u.optI64("last_location_id");
    const bool remember = u.i64("remember_last_context") == 1;

    const char* columns = "c.id, c.name, c.short_name, c.country, c.currency, c.logo_path";
    // A system admin sees every non-deleted company with role 'admin'. Other users see only
    // companies where their membership is active.
    db::Result companies =
        sysAdmin ? conn.run(std::string("SELECT ") + columns + ", 'admin' AS mrole FROM companies c "
                                                                "WHERE c.deleted_at IS NULL")
                 : conn.run(std::string("SELECT ") + columns +
                                ", m.role AS mrole FROM companies c JOIN memberships m ON m.company_id = c.id "
                                "WHERE m.user_id = ? AND m.is_active = 1 AND c.deleted_at IS NULL",
                            {userId});
    std::vector<nlohmann::json> list;
    for (const auto& c : companies.rows) {
        const std::int64_t companyId = c.i64("id");
        bool admin = sysAdmin || c.text("mrole") == "admin";
        if (!admin) {
            // A member without the admin membership role is still treated as admin if they hold an
            // active org_admin role in that company.
            admin = !conn.run("SELECT r.id FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = ? "
                              "AND ur.company_id = ? AND r.code = 'org_admin' AND r.is_active = 1",
                              {userId, companyId})
                         .empty();
        }
        auto usable = core::usableLocations(conn, userId, companyId, admin);
        nlohmann::json locations = nlohmann::json::array();
        for (const auto& l : conn.run("SELECT id, name, code, address, phone, warehouse_name FROM locations "
                                      "WHERE company_id = ? AND status = 'active' ORDER BY is_default DESC, name, id",
                                      {companyId})
                                 .rows) {
            // Only locations returned by usableLocations are kept, in query order: the default
            // location first, then by name and id.
            if (std::find(usable.begin(), usable.end(), l.i64("id")) == usable.end()) continue;
            auto opt = [&](const char* col) -> nlohmann::json {
                auto v = l.optText(col);
                if (v) return *v;
                return nullptr;
            };
            locations.push_back({{"id", l.i64("id")},
                                 {"name", l.text("name")},
                                 {"code", l.text("code")},
                                 {"address", opt("address")},
                                 {"phone", opt("phone")},
                                 {"warehouseName", opt("warehouse_name")}});
        }
        auto logo = c.optText("logo_path");
        list.push_back({{"id", companyId},
                        {"name", c.text("name")},
                        {"shortName", c.text("short_name")},
                        {"country", c.text("country")},
                        {"currency", c.text("currency")},
                        {"logoPath", logo ? nlohmann::json(*logo) : nlohmann::json(nullptr)},
                        {"locationCount", locations.size()},
                        {"locations", std::move(locations)}});
    }
    // The last company used first, then by name.
    std::stable_sort(list.begin(), list.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
        // Sort order is the last-used company first, then by name, then by id. For example, with
        // last company 7, the order [3 "Beta", 7 "Zeta", 5 "Alpha"] becomes 7, 5, 3.
        const bool aLast = lastCompany && a["id"] == *lastCompany;
        const bool bLast = lastCompany && b["id"] == *lastCompany;
        if (aLast != bLast) return aLast;
        const std::string an = a["name"], bn = b["name"];
        if (an != bn) return an < bn;
        return a["id"].get<std::int64_t>() < b["id"].get<std::int64_t>();
    });

    nlohmann::json suggested = nullptr;
    // The remembered pair is suggested only if that company is still listed and still has that
    // location among its usable ones.
    if (remember && lastCompany && lastLocation) {
        for (const auto& c : list) {
            if (c["id"] != *lastCompany) continue;
            for (const auto& l : c["locations"]) {
                if (l["id"] == *lastLocation) suggested = {{"companyId", *lastCompany}, {"locationId", *lastLocation}};
            }
        }
    }
    // Otherwise, a user with exactly one company holding exactly one location gets that pair
    // suggested.
    if (suggested.is_null() && list.size() == 1 && list[0]["locations"].size() == 1) {
        suggested = {{"companyId", list[0]["id"]}, {"locationId", list[0]["locations"][0]["id"]}};
    }
    return {{"companies", list},
            {"rememberLastContext", remember},
            {"lastCompanyId", lastCompany ? nlohmann::json(*lastCompany) : nlohmann::json(nullptr)},
            {"lastLocationId", lastLocation ? nlohmann::json(*lastLocation) : nlohmann::json(nullptr)},
            {"suggested", suggested}};
}

// Only the hash is stored; the plaintext token is returned once for the caller to deliver. It
// expires ttlSeconds from now.
std::string issueAuthToken(db::Connection& conn, std::int64_t userId, const std::string& purpose,
                           std::int64_t ttlSeconds) {
    const std::string token = core::randomToken();
    conn.run("INSERT INTO auth_tokens (user_id, purpose, token_hash, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
             {userId, purpose, tokenHash(token), isoMoment(now() + ttlSeconds), core::isoNow()});
    return token;
}

std::optional<std::int64_t> peekAuthToken(db::Connection& conn, const std::string& token,
                                          const std::string& purpose) {
    if (token.empty() || token.size() > 200) return std::nullopt;
    auto rows = conn.run("SELECT user_id, expires_at, used_at FROM auth_tokens WHERE token_hash = ? AND purpose = ?",
                         {tokenHash(token), purpose})
                    .rows;
    // A missing, already used or expired token gives no user; an expiry equal to now counts as
    // expired.
    if (rows.empty() || !rows[0].isNull("used_at") || rows[0].text("expires_at") <= core::isoNow()) {
        return std::nullopt;
    }
    return rows[0].i64("user_id");
}

std::optional<std::int64_t> consumeAuthToken(db::Connection& conn, const std::string& token,
                                             const std::string& purpose) {
    auto user = peekAuthToken(conn, token, purpose);
    if (!user) return std::nullopt;
    // The used_at IS NULL condition means that when two requests consume the same token at once,
    // only the one whose update changes a row gets the user.
    auto changed = conn.run("UPDATE auth_tokens SET used_at = ? WHERE token_hash = ? AND purpose = ? AND used_at IS NULL",
                            {core::isoNow(), tokenHash(token), purpose});
    if (changed.affected != 1) return std::nullopt;
    return user;
}

}  // namespace kyd::modules::auth
