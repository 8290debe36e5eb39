#pragma once

// Random tokens, their stored hashes, and password hashing (Argon2id).

#include <string>

namespace kyd::core {

// 256 random bits, base64url without padding (43 characters).
std::string randomToken();
// What is stored for a token: SHA-256, lower-case hex.
std::string tokenHash(const std::string& token);
// Argon2id in libsodium's self-describing string form.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& stored, const std::string& password);
// Encrypts `plain` with a key derived from `secret` (never from its stored
// hash); base64 of nonce and ciphertext. `open` returns empty on failure.
std::string sealWith(const std::string& secret, const std::string& plain);
std::string openWith(const std::string& secret, const std::string& sealed);
// Spends about as long as a verification, for unknown users.
void dummyVerify(const std::string& password);

}  // namespace kyd::core
