/*
 * Wraps libsodium for random tokens, Argon2id password hashes and secret-key sealing, and every
 * entry point first runs the one-time library initialisation. Sealing derives its key from the
 * given secret with a keyed BLAKE2b hash. openWith reverses sealWith's layout, which is a nonce
 * followed by the authenticated ciphertext, in standard base64.
 */
#include "core/crypto.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "db/migrations.hpp"

namespace kyd::core {

namespace {
void ensureSodium() {
    // The static is initialised once, on the first call. sodium_init returns 1 when the library is
    // already initialised, so any non-negative result counts as ready.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

std::string randomToken() {
    ensureSodium();
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // The encoded length includes the terminating NUL, so 32 bytes fill 43 characters plus the
    // terminator; the returned string copies up to that NUL.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string tokenHash(const std::string& token) { return db::sha256Hex(token); }

std::string hashPassword(const std::string& password) {
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return out;
}

bool verifyPassword(const std::string& stored, const std::string& password) {
    ensureSodium();
    if (stored.empty()) return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

namespace {
void deriveKey(const std::string& secret, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
    static const unsigned char context[] = "kyd-refresh-grace-key";
    // The context string is passed as the hash key, with its trailing NUL left out.
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), context,
                       sizeof context - 1);
}
}  // namespace

std::string sealWith(const std::string& secret, const std::string& plain) {
    ensureSodium();
    unsigned char key[crypto_secretbox_KEYBYTES];
    deriveKey(secret, key);
    // Layout: the nonce first, then the MAC and ciphertext that crypto_secretbox_easy writes after
    // it. The same leading bytes are passed as the nonce argument.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, key);
    sodium_memzero(key, sizeof key);
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), out, box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The buffer size counts the NUL, so the string is cut back to the encoded text alone.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string openWith(const std::string& secret, const std::string& sealed) {
    ensureSodium();
    // Decoded data is never longer than its base64 form, so the input size is enough room.
    std::string box(sealed.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), sealed.data(), sealed.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return {};
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    deriveKey(secret, key);
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                              in + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                              in, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) return {};
    return plain;
}

void dummyVerify(const std::string& password) {
    // Hashed on first use, so the first call also pays for one hash. The verification result is
    // discarded.
    static const std::string dummy = hashPassword("unused-dummy-password-for-timing");
    (void)verifyPassword(dummy, password);
}

}  // namespace kyd::core
