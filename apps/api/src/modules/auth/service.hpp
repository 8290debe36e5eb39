#pragma once

// Accounts and sessions: the user record as replied, access and refresh
// tokens (random 256-bit, stored only as SHA-256 hashes), the contexts list,
// and single-use tokens for password reset and e-mail verification.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.hpp"

namespace kyd::modules::auth {

inline constexpr std::int64_t kAccessTtl = 60 * 60;             // one hour
inline constexpr std::int64_t kRefreshTtl = 30 * 24 * 60 * 60;  // thirty days
inline constexpr std::int64_t kRefreshGrace = 60;               // the previous refresh token, after a rotation
inline constexpr std::int64_t kResetTtl = 60 * 60;
inline constexpr std::int64_t kVerifyTtl = 7 * 24 * 60 * 60;

struct TokenPair {
    std::string token;
    std::string refreshToken;
};

nlohmann::json userJson(db::Connection& conn, std::int64_t userId);

TokenPair createSession(db::Connection& conn, std::int64_t userId, const std::string& userAgent);

// Rotates the pair of the session owning `refreshToken`. The refresh token
// replaced by a rotation, used again within the grace window, yields the
// same pair that rotation handed out (kept sealed under a key derived from
// that token). Empty when the token is unknown, expired or revoked, or the
// user is inactive.
std::optional<TokenPair> refreshSession(db::Connection& conn, const std::string& refreshToken);

void revokeUserSessions(db::Connection& conn, std::int64_t userId);

// The companies and branches the user may enter (GET /auth/contexts).
nlohmann::json contextsFor(db::Connection& conn, std::int64_t userId);

// A single-use token of purpose "reset" or "verify"; returns the token (only
// its hash is stored).
std::string issueAuthToken(db::Connection& conn, std::int64_t userId, const std::string& purpose,
                           std::int64_t ttlSeconds);
// Marks a valid, unused token of the purpose as used and returns its user.
std::optional<std::int64_t> consumeAuthToken(db::Connection& conn, const std::string& token,
                                             const std::string& purpose);
std::optional<std::int64_t> peekAuthToken(db::Connection& conn, const std::string& token,
                                          const std::string& purpose);

}  // namespace kyd::modules::auth
