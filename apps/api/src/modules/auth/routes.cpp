/*
 * Mounts the sign-in, session, profile, password and stored-file routes on the router. Each
 * handler captures a shared database handle and acquires a connection per request. Changes go
 * through a db::Transaction together with an audit entry, and failures are thrown as HttpError
 * with a status and code. One Throttle object, shared by every login call through a captured
 * shared_ptr, counts failed sign-ins in process memory. Avatar uploads write the file before the
 * database rows and delete it again if the transaction fails, while an old file is removed only
 * after commit.
 */
#include "modules/auth/routes.hpp"

#include <sodium.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/access.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/input.hpp"
#include "core/password_policy.hpp"
#include "modules/auth/service.hpp"

namespace kyd::modules::auth {

namespace {

namespace fs = std::filesystem;
using core::bodyObject;
using core::fieldError;
using core::textOf;
using core::trim;
using http::Access;
using http::HttpError;
using http::Request;
using http::Response;
using nlohmann::json;

// One message for an unknown login and a wrong password, so the reply does not tell which it was.
const char* kBadLogin = "Invalid email or password";
// A login text is blocked once it has 10 failures inside the last 15 minutes, counted in seconds.
constexpr int kMaxFailures = 10;
constexpr std::int64_t kFailureWindow = 15 * 60;
constexpr std::size_t kMaxAvatarBytes = 2'500'000;

// Failed sign-ins per login text, kept in memory for the throttle.
class Throttle {
public:
    // Prunes before counting: with 10 failures in the window the next attempt is refused with 429
    // until the oldest one ages out. Calling it creates an empty entry for a new key.
    bool blocked(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto& q = prune(key);
        return static_cast<int>(q.size()) >= kMaxFailures;
    }
    void fail(const std::string& key) {
        std::lock_guard lock(mutex_);
        prune(key).push_back(core::now());
        // Once more than 10000 login texts are tracked, entries whose newest failure is outside
        // the window are dropped; recent ones stay.
        if (failures_.size() > 10000) {
            // Forget login texts whose failures have all aged out.
            const std::int64_t cutoff = core::now() - kFailureWindow;
            std::erase_if(failures_, [cutoff](const auto& entry) {
                return entry.second.empty() || entry.second.back() <= cutoff;
            });
        }
    }
    // A successful sign-in forgets every earlier failure of that login text.
    void clear(const std::string& key) {
        std::lock_guard lock(mutex_);
        failures_.erase(key);
    }

private:
    // Removes timestamps at or before now minus 900 seconds from the front; they are pushed in
    // time order, so the front is always the oldest.
    std::deque<std::int64_t>& prune(const std::string& key) {
        auto& q = failures_[key];
        const std::int64_t cutoff = core::now() - kFailureWindow;
        while (!q.empty() && q.front() <= cutoff) q.pop_front();
        return q;
    }
    std::mutex mutex_;
    // Keyed by the lowercased login text rather than a user id, so names that match no user are
    // throttled too.
    std::map<std::string, std::deque<std::int64_t>> failures_;
};

// Options for routes that need a signed-in user; passing true sets duringPasswordChange on the
// route as well.
http::RouteOptions user(bool duringChange = false) {
    http::RouteOptions o;
    o.access = Access::User;
    o.duringPasswordChange = duringChange;
    return o;
}

// The reply shared by bootstrap and login: both tokens, the user, their contexts and the sign-in
// time.
json signInReply(db::Connection& conn, std::int64_t userId, const TokenPair& pair) {
    return {{"token", pair.token},
            {"refreshToken", pair.refreshToken},
            {"user", userJson(conn, userId)},
            {"contexts", contextsFor(conn, userId)},
            {"loginAt", core::isoNow()}};
}

// Matches "unique" or "duplicate" anywhere in the lowercased error text.
bool isUniqueViolation(const db::Error& e) {
    const std::string m = core::lowerAscii(e.what());
    return m.find("unique") != std::string::npos || m.find("duplicate") != std::string::npos;
}

// The four raster types photos may have, recognised by their first bytes.
std::string sniffImage(const std::string& b) {
    // Each type is recognised by its fixed leading signature bytes. For WEBP, "RIFF" is at offset
    // 0 and "WEBP" at offset 8, with the four size bytes between them skipped.
    if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
    if (b.size() >= 3 && b.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
    if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) return "image/gif";
    if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) return "image/webp";
    return {};
}

// Only called with a type sniffImage returned, so any other value is WEBP.
std::string extensionOf(const std::string& mime) {
    if (mime == "image/png") return "png";
    if (mime == "image/jpeg") return "jpg";
    if (mime == "image/gif") return "gif";
    return "webp";
}

// Removes a stored file given its "/uploads/..." path; silent when absent.
void removeUpload(db::Connection& conn, const std::string& uploadsDir, const std::string& storedPath) {
    // The uploads row is deleted even when no file is removed. An empty folder or a path without
    // the "/uploads/" prefix stops there.
    conn.run("DELETE FROM uploads WHERE path = ?", {storedPath});
    if (uploadsDir.empty() || storedPath.rfind("/uploads/", 0) != 0) return;
    std::error_code ec;
    // The 9-character "/uploads/" prefix is cut off: "/uploads/avatars/5/a.png" becomes
    // "avatars/5/a.png" under the folder. A missing file is ignored through the error code.
    fs::remove(fs::path(uploadsDir) / storedPath.substr(9), ec);
}

bool safeSegment(const std::string& s) {
    // Letters, digits, '-', '_' and '.' only, so no slash or backslash can appear; "." and ".."
    // and names over 120 bytes are refused.
    if (s.empty() || s.size() > 120 || s == "." || s == "..") return false;
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    }
    return true;
}

}  // namespace

// Copies the uploads folder and database handle into each lambda, so the routes do not depend on
// the lifetime of the AppContext.
void mount(http::Router& router, const http::AppContext& app) {
    auto database = app.db;
    const std::string uploadsDir = app.options.uploadsDir;
    auto throttle = std::make_shared<Throttle>();

    router.get("/auth/bootstrap-status", [database](Request&, Response& res) {
        auto conn = database->acquire();
        // Once an administrator has been created, never again (even if every
        // user were removed later).
        const bool needed =
            conn->run("SELECT COUNT(*) AS n FROM users").rows[0].i64("n") == 0 &&
            conn->run("SELECT id FROM settings WHERE company_id = 0 AND setting_key = 'bootstrap'").empty();
        res.json({{"needed", needed}});
    });

    router.post("/auth/bootstrap-admin", [database](Request& req, Response& res) {
        const auto& body = bodyObject(req);
        const std::string name = trim(textOf(body, "name"));
        const std::string email = core::lowerAscii(trim(textOf(body, "email")));
        const std::string password = textOf(body, "password");
        auto conn = database->acquire();
        // Checked before validation so an initialised server answers 409 at once; checked again
        // inside the transaction below.
        if (conn->run("SELECT COUNT(*) AS n FROM users").rows[0].i64("n") > 0) {
            throw HttpError(409, "Already initialised", "ALREADY_INITIALISED");
        }
        std::map<std::string, std::vector<std::string>> errors;
        if (name.empty() || core::charCount(name) > 100) errors["name"].push_back("Name must be 1 to 100 characters");
        // Only an '@' and a length of at most 255 bytes are required.
        if (email.find('@') == std::string::npos || email.size() > 255) {
            errors["email"].push_back("Enter a valid email address");
        }
        for (auto& p : core::passwordProblems(password)) errors["password"].push_back(p.message);
        if (!errors.empty()) throw HttpError::validation({}, errors);

        // The hash is computed before the transaction opens.
        const std::string hash = core::hashPassword(password);
        const std::string t = core::isoNow();
        std::int64_t userId = 0;
        try {
            db::Transaction tx(*conn);
            if (conn->run("SELECT COUNT(*) AS n FROM users").rows[0].i64("n") > 0) {
                throw HttpError(409, "Already initialised", "ALREADY_INITIALISED");
            }
            // A unique row: of two racing requests, only one can insert it.
            conn->run("INSERT INTO settings (company_id, setting_key, value_json, updated_at) VALUES (0, ?, ?, ?)",
                      {std::string("bootstrap"), json{{"at", t}}.dump(), t});
            auto tenant = conn->run("INSERT INTO tenants (name, created_at) VALUES (?, ?)", {name, t});
            // The first user owns the new tenant, is a system administrator and does not have to
            // change the password.
            userId = conn->run("INSERT INTO users (tenant_id, tenant_role, email, name, password_hash, is_system_admin, "
                               "must_change_password, created_at, updated_at) VALUES (?, 'owner', ?, ?, ?, 1, 0, ?, ?)",
                               {tenant.lastInsertId, email, name, hash, t, t})
                         .lastInsertId;
            http::RequestContext actor;
            actor.userId = userId;
            actor.userName = name;
            actor.userEmail = email;
            core::audit(*conn, actor, {.action = "create", .entityType = "user", .entityId = userId,
                                       .entityLabel = email, .summary = "First administrator created"});
            tx.commit();
        } catch (const db::Error& e) {
            // The bootstrap row's uniqueness turns the losing side of a race into 409.
            if (isUniqueViolation(e)) throw HttpError(409, "Already initialised", "ALREADY_INITIALISED");
            throw;
        }
        // The session is created after commit, so a failed bootstrap leaves none.
        auto pair = createSession(*conn, userId, req.header("User-Agent"));
        res.json(signInReply(*conn, userId, pair));
    });

    router.post("/auth/login", [database, throttle](Request& req, Response& res) {
        const auto& body = bodyObject(req);
        // Either field may carry the login. Lowercasing makes both the throttle key and the lookup
        // case-insensitive.
        std::string login = trim(textOf(body, "login"));
        if (login.empty()) login = trim(textOf(body, "email"));
        login = core::lowerAscii(login);
        const std::string password = textOf(body, "password");
        // Empty credentials get 401 without counting toward the throttle.
        if (login.empty() || password.empty()) throw HttpError(401, kBadLogin, "INVALID_CREDENTIALS");
        // The throttle is checked before any database work or password verification.
        if (throttle->blocked(login)) {
            throw HttpError(429, "Too many failed sign-in attempts. Try again in 15 minutes.", "TOO_MANY_ATTEMPTS");
        }
        auto conn = database->acquire();
        // A login may match an email or a username key; ORDER BY id picks the oldest account if
        // both match different users.
        auto rows = conn->run("SELECT id, password_hash, is_active, name, email FROM users "
                              "WHERE email = ? OR username_key = ? ORDER BY id",
                              {login, login})
                        .rows;
        if (rows.empty()) {
            // dummyVerify is still run when no user matches, so this path also does a verification
            // step.
            core::dummyVerify(password);
            throttle->fail(login);
            throw HttpError(401, kBadLogin, "INVALID_CREDENTIALS");
        }
        const auto& u = rows[0];
        if (!core::verifyPassword(u.optText("password_hash").value_or(""), password)) {
            throttle->fail(login);
            throw HttpError(401, kBadLogin, "INVALID_CREDENTIALS");
        }
        // The disabled check comes after the password check, so only someone with the right
        // password learns the account is disabled; the failure count is not cleared then.
        if (u.i64("is_active") != 1) throw HttpError(403, "This account is disabled", "ACCOUNT_DISABLED");
        throttle->clear(login);
        const std::int64_t userId = u.i64("id");
        TokenPair pair;
        {
            // The last sign-in time, the new session and the audit entry are committed together.
            db::Transaction tx(*conn);
            conn->run("UPDATE users SET last_login_at = ? WHERE id = ?", {core::isoNow(), userId});
            pair = createSession(*conn, userId, req.header("User-Agent"));
            http::RequestContext actor;
            actor.userId = userId;
            actor.userName = u.text("name");
            actor.userEmail = u.text("email");
            core::audit(*conn, actor, {.action = "login", .entityType = "auth", .entityId = userId,
                                       .entityLabel = u.text("email")});
            tx.commit();
        }
        res.json(signInReply(*conn, userId, pair));
    });

    router.post("/auth/refresh", [database](Request& req, Response& res) {
        const auto& body = bodyObject(req);
        auto conn = database->acquire();
        auto pair = refreshSession(*conn, textOf(body, "refreshToken"));
        // An empty result from refreshSession always means 401, so the client has to sign in
        // again.
        if (!pair) throw HttpError(401, "Session expired. Please sign in again.", "INVALID_REFRESH_TOKEN");
        res.json({{"token", pair->token}, {"refreshToken", pair->refreshToken}});
    });

    // Works with an expired or missing access token; always 204.
    router.post("/auth/logout", [database](Request& req, Response& res) {
        json body = json::object();
        // An unreadable or missing body is ignored, so logout never fails on input.
        try {
            body = bodyObject(req);
        } catch (const HttpError&) {
        }
        auto conn = database->acquire();
        http::RequestContext bearer;
        const bool hasBearer = core::authenticate(*conn, core::requestToken(req, false), bearer);
        std::optional<std::int64_t> sessionId, ownerId;
        const std::string refresh = textOf(body, "refreshToken");
        // Refresh tokens over 200 characters are ignored. A match on the current or the previous
        // refresh hash of a session not yet revoked identifies it.
        if (!refresh.empty() && refresh.size() <= 200) {
            const std::string h = core::tokenHash(refresh);
            auto rows = conn->run("SELECT id, user_id FROM auth_sessions WHERE (refresh_hash = ? OR prev_refresh_hash = ?) "
                                  "AND revoked_at IS NULL",
                                  {h, h})
                            .rows;
            if (!rows.empty()) {
                sessionId = rows[0].i64("id");
                ownerId = rows[0].i64("user_id");
            }
        }
        // With no usable refresh token, the bearer's own session is ended.
        if (!sessionId && hasBearer) {
            sessionId = bearer.sessionId;
            ownerId = bearer.userId;
        }
        // A valid bearer of another user does not end this session.
        if (sessionId && !(hasBearer && bearer.userId != ownerId)) {
            db::Transaction tx(*conn);
            // "revoked_at IS NULL" keeps the time of the first revocation.
            conn->run("UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
                      {core::isoNow(), *sessionId});
            auto who = conn->run("SELECT name, email FROM users WHERE id = ?", {*ownerId}).rows;
            http::RequestContext actor;
            actor.userId = ownerId;
            if (!who.empty()) {
                actor.userName = who[0].text("name");
                actor.userEmail = who[0].text("email");
            }
            core::audit(*conn, actor, {.action = "logout", .entityType = "auth", .entityId = ownerId,
                                       .entityLabel = actor.userEmail});
            tx.commit();
        }
        res.noContent();
    });

    // Browser navigation after sign-out in the web edition.
    router.get("/auth/logout", [](Request&, Response& res) {
        res.status = 302;
        res.setHeader("Location", "/login");
        res.body.clear();
    });

    router.get("/auth/start", [](Request&, Response&) {
        throw HttpError(501, "Single sign-on is not available on this server", "SSO_NOT_CONFIGURED");
    });

    router.get(
        "/auth/me",
        [database](Request& req, Response& res) {
            auto conn = database->acquire();
            res.json({{"user", userJson(*conn, *req.context.userId)}});
        },
        user(true));

    router.patch(
        "/auth/me",
        [database](Request& req, Response& res) {
            const auto& body = bodyObject(req);
            const std::int64_t userId = *req.context.userId;
            auto conn = database->acquire();
            // Fields missing from the body keep their current values. An empty username clears it
            // to null.
            auto before = userJson(*conn, userId);
            std::string name = before["name"];
            if (body.contains("name")) {
                name = trim(textOf(body, "name"));
                if (name.empty() || core::charCount(name) > 100) fieldError("name", "Name must be 1 to 100 characters");
            }
            json username = before["username"];
            if (body.contains("username")) {
                const std::string u = trim(textOf(body, "username"));
                if (core::charCount(u) > 80) fieldError("username", "User name must be at most 80 characters");
                if (u.empty()) username = nullptr;
                else username = u;
            }
            db::Value usernameValue = nullptr, keyValue = nullptr;
            if (username.is_string()) {
                usernameValue = username.get<std::string>();
                keyValue = core::lowerAscii(username.get<std::string>());
                // The lowercased username may not equal another user's username key or email,
                // since login looks up both columns.
                auto taken = conn->run("SELECT id FROM users WHERE (username_key = ? OR email = ?) AND id <> ?",
                                       {keyValue, keyValue, userId});
                if (!taken.empty()) throw HttpError(409, "Username already taken", "USERNAME_TAKEN");
            }
            try {
                db::Transaction tx(*conn);
                conn->run("UPDATE users SET name = ?, username = ?, username_key = ?, updated_at = ? WHERE id = ?",
                          {name, usernameValue, keyValue, core::isoNow(), userId});
                auto after = userJson(*conn, userId);
                core::audit(*conn, req.context, {.action = "update", .entityType = "user", .entityId = userId,
                                                 .entityLabel = req.context.userEmail, .summary = "Profile updated",
                                                 .before = {{"name", before["name"]}, {"username", before["username"]}},
                                                 .after = {{"name", after["name"]}, {"username", after["username"]}}});
                tx.commit();
            } catch (const db::Error& e) {
                // The unique constraint also catches a name taken between the check above and this
                // update.
                if (isUniqueViolation(e)) throw HttpError(409, "Username already taken", "USERNAME_TAKEN");
                throw;
            }
            res.json({{"user", userJson(*conn, userId)}});
        },
        user());

    auto avatarOptions = user();
    // This route gets the larger image upload limit instead of the default.
    avatarOptions.maxBody = http::kImageUploadMaxBody;
    router.post(
        "/auth/me/avatar",
        [database, uploadsDir](Request& req, Response& res) {
            const std::string badType = "Choose an image file (PNG, JPG, WEBP, or GIF)";
            const auto& body = bodyObject(req);
            const std::string dataUrl = textOf(body, "dataUrl");
            const auto comma = dataUrl.find(',');
            // Expects the form "data:image/png;base64,..." and refuses text without the "data:"
            // prefix or a comma.
            if (dataUrl.rfind("data:", 0) != 0 || comma == std::string::npos) fieldError("dataUrl", badType);
            const std::string header = core::lowerAscii(dataUrl.substr(5, comma - 5));
            const auto semi = header.find(';');
            std::string declared = header.substr(0, semi);
            if (declared == "image/jpg") declared = "image/jpeg";
            // The parameters must be exactly ";base64", so "image/png;charset=x;base64" is
            // refused.
            if (semi == std::string::npos || header.substr(semi) != ";base64") fieldError("dataUrl", badType);
            const std::string encoded = dataUrl.substr(comma + 1);
            // Room for 3 bytes per 4 characters plus 3 spare: 8 characters give a 9-byte buffer
            // for at most 6 decoded bytes. Spaces and line breaks in the text are skipped.
            std::string bytes(encoded.size() * 3 / 4 + 3, '\0');
            std::size_t len = 0;
            if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(),
                                  encoded.size(), " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
                fieldError("dataUrl", badType);
            }
            bytes.resize(len);
            if (bytes.empty()) fieldError("dataUrl", badType);
            if (bytes.size() > kMaxAvatarBytes) fieldError("dataUrl", "The photo must be at most 2.5 MB");
            const std::string mime = sniffImage(bytes);
            // The sniffed type must equal the declared one; "image/jpg" was mapped to "image/jpeg"
            // above.
            if (mime.empty() || mime != declared) fieldError("dataUrl", badType);
            // Checked only after the photo is known to be valid.
            if (uploadsDir.empty()) throw HttpError(503, "No uploads folder is configured", "NO_UPLOADS_DIR");

            const std::int64_t userId = *req.context.userId;
            // A random 24-character name in a folder per user, such as "avatars/7/<random>.png".
            const std::string rel = "avatars/" + std::to_string(userId) + "/" + core::randomToken().substr(0, 24) +
                                    "." + extensionOf(mime);
            const fs::path file = fs::path(uploadsDir) / rel;
            fs::create_directories(file.parent_path());
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (!out) throw std::runtime_error("cannot write the uploaded photo");
            }
            const std::string stored = "/uploads/" + rel;
            auto conn = database->acquire();
            std::optional<std::string> old;
            try {
                db::Transaction tx(*conn);
                auto prev = conn->run("SELECT avatar_path FROM users WHERE id = ?", {userId}).rows;
                if (!prev.empty()) old = prev[0].optText("avatar_path");
                conn->run("INSERT INTO uploads (path, owner_kind, owner_id, mime, bytes, created_by, created_at) "
                          "VALUES (?, 'avatar', ?, ?, ?, ?, ?)",
                          {stored, userId, mime, static_cast<std::int64_t>(bytes.size()), userId, core::isoNow()});
                conn->run("UPDATE users SET avatar_path = ?, updated_at = ? WHERE id = ?",
                          {stored, core::isoNow(), userId});
                // With an empty folder, removeUpload only deletes the old uploads row; the old
                // file is removed after commit, so a rollback keeps it.
                if (old) removeUpload(*conn, "", *old);
                core::audit(*conn, req.context, {.action = "update", .entityType = "user", .entityId = userId,
                                                 .entityLabel = req.context.userEmail, .summary = "Photo uploaded"});
                tx.commit();
            } catch (...) {
                std::error_code ec;
                fs::remove(file, ec);
                throw;
            }
            // The same prefix strip as removeUpload.
            if (old && old->rfind("/uploads/", 0) == 0) {
                std::error_code ec;
                fs::remove(fs::path(uploadsDir) / old->substr(9), ec);
            }
            res.json({{"user", userJson(*conn, userId)}});
        },
        avatarOptions);

    router.del(
        "/auth/me/avatar",
        [database, uploadsDir](Request& req, Response& res) {
            const std::int64_t userId = *req.context.userId;
            auto conn = database->acquire();
            std::optional<std::string> old;
            {
                db::Transaction tx(*conn);
                auto prev = conn->run("SELECT avatar_path FROM users WHERE id = ?", {userId}).rows;
                if (!prev.empty()) old = prev[0].optText("avatar_path");
                conn->run("UPDATE users SET avatar_path = NULL, updated_at = ? WHERE id = ?", {core::isoNow(), userId});
                // Without a stored photo nothing is deleted or audited, but the reply is still the
                // user.
                if (old) {
                    conn->run("DELETE FROM uploads WHERE path = ?", {*old});
                    core::audit(*conn, req.context, {.action = "update", .entityType = "user", .entityId = userId,
                                                     .entityLabel = req.context.userEmail, .summary = "Photo removed"});
                }
                tx.commit();
            }
            // The file goes only after commit, and only under a configured folder.
            if (old && old->rfind("/uploads/", 0) == 0 && !uploadsDir.empty()) {
                std::error_code ec;
                fs::remove(fs::path(uploadsDir) / old->substr(9), ec);
            }
            res.json({{"user", userJson(*conn, userId)}});
        },
        user());

    router.post(
        "/auth/change-password",
        [database](Request& req, Response& res) {
            const auto& body = bodyObject(req);
            const std::string current = textOf(body, "currentPassword");
            const std::string next = textOf(body, "newPassword");
            const std::int64_t userId = *req.context.userId;
            auto conn = database->acquire();
            auto rows = conn->run("SELECT password_hash FROM users WHERE id = ?", {userId}).rows;
            // A wrong current password is a form error, not an authentication
            // failure: 401 would sign the user out.
            if (rows.empty() || !core::verifyPassword(rows[0].optText("password_hash").value_or(""), current)) {
                throw HttpError(400, "Current password is incorrect", "INVALID_CURRENT_PASSWORD");
            }
            core::enforcePasswordPolicy(next, "newPassword");
            if (next == current) fieldError("newPassword", "Choose a password different from the current one");
            const std::string hash = core::hashPassword(next);
            db::Transaction tx(*conn);
            conn->run("UPDATE users SET password_hash = ?, must_change_password = 0, updated_at = ? WHERE id = ?",
                      {hash, core::isoNow(), userId});
            // revokeUserSessions runs in the same transaction as the new hash.
            revokeUserSessions(*conn, userId);
            core::audit(*conn, req.context, {.action = "password_change", .entityType = "user", .entityId = userId,
                                             .entityLabel = req.context.userEmail, .summary = "Password changed"});
            tx.commit();
            res.noContent();
        },
        user(true));

    router.get(
        "/auth/contexts",
        [database](Request& req, Response& res) {
            auto conn = database->acquire();
            res.json(contextsFor(*conn, *req.context.userId));
        },
        user(true));

    router.post(
        "/auth/context",
        [database](Request& req, Response& res) {
            const auto& body = bodyObject(req);
            // companyId is required; a null or missing locationId means no branch.
            auto companyId = core::jsonId(body.value("companyId", json()));
            if (!companyId) fieldError("companyId", "Company is required");
            std::optional<std::int64_t> locationId;
            if (body.contains("locationId") && !body["locationId"].is_null()) {
                locationId = core::jsonId(body["locationId"]);
                if (!locationId) fieldError("locationId", "Invalid branch");
            }
            auto conn = database->acquire();
            // enterCompany works on a copy, so req.context is not changed by this call.
            http::RequestContext ctx = req.context;
            core::enterCompany(*conn, ctx, *companyId, locationId);
            // Stores the chosen company and branch, with null for no branch.
            conn->run("UPDATE users SET last_company_id = ?, last_location_id = ? WHERE id = ?",
                      {*companyId, locationId ? db::Value(*locationId) : db::Value(nullptr), *req.context.userId});
            res.noContent();
        },
        user(true));

    router.get(
        "/tenants/me",
        [database](Request& req, Response& res) {
            auto conn = database->acquire();
            json name = nullptr;
            if (req.context.tenantId) {
                auto t = conn->run("SELECT name FROM tenants WHERE id = ?", {*req.context.tenantId}).rows;
                if (!t.empty()) name = t[0].text("name");
            }
            // A tenant administrator is a system administrator or a user whose tenant role is
            // owner or admin.
            const bool admin = req.context.isSystemAdmin || req.context.tenantRole == "owner" ||
                               req.context.tenantRole == "admin";
            res.json({{"isTenantAdmin", admin},
                      {"tenantId", req.context.tenantId ? json(*req.context.tenantId) : json(nullptr)},
                      {"tenantRole", req.context.tenantRole.empty() ? json(nullptr) : json(req.context.tenantRole)},
                      {"tenantName", name}});
        },
        user(true));

    // No mail server is configured in this server: nothing can carry a reset
    // link, so none is made, and the reply says so.
    router.post("/public/forgot-password", [](Request&, Response& res) {
        res.json({{"ok", true},
                  {"mailConfigured", false},
                  {"message", "Password reset by e-mail is not set up on this server. Ask your administrator to "
                              "reset your password."}});
    });

    router.post("/public/reset-password", [database](Request& req, Response& res) {
        const auto& body = bodyObject(req);
        const std::string token = textOf(body, "token");
        const std::string password = textOf(body, "password");
        const HttpError invalid(400, "Reset link is invalid or has expired", "INVALID_TOKEN");
        auto conn = database->acquire();
        // An invalid token fails before the password policy is applied; it is consumed only inside
        // the transaction, and a token already used by then also gives 400.
        if (!peekAuthToken(*conn, token, "reset")) throw invalid;
        core::enforcePasswordPolicy(password, "password");
        const std::string hash = core::hashPassword(password);
        db::Transaction tx(*conn);
        auto userId = consumeAuthToken(*conn, token, "reset");
        if (!userId) throw invalid;
        conn->run("UPDATE users SET password_hash = ?, must_change_password = 0, updated_at = ? WHERE id = ?",
                  {hash, core::isoNow(), *userId});
        revokeUserSessions(*conn, *userId);
        http::RequestContext actor;
        actor.userId = userId;
        core::audit(*conn, actor, {.action = "password_reset", .entityType = "user", .entityId = *userId,
                                   .summary = "Password reset with a reset link"});
        tx.commit();
        res.json({{"ok", true}});
    });

    router.post("/public/verify-email", [database](Request& req, Response& res) {
        const auto& body = bodyObject(req);
        auto conn = database->acquire();
        db::Transaction tx(*conn);
        // The token is consumed and the flag set in one transaction.
        auto userId = consumeAuthToken(*conn, textOf(body, "token"), "verify");
        if (!userId) throw HttpError(400, "Verification link is invalid or has expired", "INVALID_TOKEN");
        conn->run("UPDATE users SET email_verified = 1, updated_at = ? WHERE id = ?", {core::isoNow(), *userId});
        tx.commit();
        res.json({{"ok", true}});
    });

    // Stored files. Photos: their owner, a system administrator, or anybody
    // sharing a company with the owner. Company files: members of the company.
    auto fileOptions = user(true);
    fileOptions.queryToken = true;
    router.get(
        "/uploads/:kind/:owner/:file",
        [database, uploadsDir](Request& req, Response& res) {
            const std::string kind = req.param("kind"), owner = req.param("owner"), file = req.param("file");
            const HttpError notFound(404, "File not found", "NOT_FOUND");
            // Bad segments and a missing folder give 404 rather than 400.
            if (!safeSegment(kind) || !safeSegment(owner) || !safeSegment(file) || uploadsDir.empty()) throw notFound;
            const std::string stored = "/uploads/" + kind + "/" + owner + "/" + file;
            auto conn = database->acquire();
            auto rows = conn->run("SELECT owner_kind, owner_id, company_id, mime FROM uploads WHERE path = ?", {stored})
                            .rows;
            if (rows.empty()) throw notFound;
            const auto& u = rows[0];
            const std::int64_t viewer = *req.context.userId;
            // A file with a company needs entry into that company; a photo without one needs the
            // owner or a shared active membership. Any other file is open only to system
            // administrators.
            bool allowed = req.context.isSystemAdmin;
            if (!allowed && !u.isNull("company_id")) {
                http::RequestContext ctx = req.context;
                try {
                    core::enterCompany(*conn, ctx, u.i64("company_id"), std::nullopt);
                    allowed = true;
                } catch (const HttpError&) {
                }
            } else if (!allowed && u.text("owner_kind") == "avatar") {
                const auto ownerId = u.i64("owner_id");
                allowed = ownerId == viewer ||
                          !conn->run("SELECT a.company_id FROM memberships a JOIN memberships b ON b.company_id = "
                                     "a.company_id WHERE a.user_id = ? AND b.user_id = ? AND a.is_active = 1 AND "
                                     "b.is_active = 1",
                                     {viewer, ownerId})
                               .empty();
            }
            if (!allowed) throw HttpError(403, "You do not have access to this file", "FORBIDDEN");
            const fs::path root = fs::weakly_canonical(fs::path(uploadsDir));
            const fs::path path = fs::weakly_canonical(root / kind / owner / file);
            const std::string r = root.string() + "/";
            // The resolved path must start with the root plus a slash: with root "/data/up",
            // "/data/up2/x" is refused while "/data/up/x" passes.
            if (path.string().rfind(r, 0) != 0 || !fs::is_regular_file(path)) throw notFound;
            std::ifstream in(path, std::ios::binary);
            res.status = 200;
            res.body.assign(std::istreambuf_iterator<char>(in), {});
            // The type comes from the stored row, and nosniff keeps browsers from guessing
            // another. Copies may be cached privately for 300 seconds.
            res.contentType = u.text("mime");
            res.setHeader("X-Content-Type-Options", "nosniff");
            res.setHeader("Cache-Control", "private, max-age=300");
        },
        fileOptions);
}

}  // namespace kyd::modules::auth
