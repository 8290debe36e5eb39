/*
 * Decodes the password into code points, so length and padding are judged in characters, then
 * tests character classes and the catalogue's common-password list. passwordProblems collects
 * every failed check. enforcePasswordPolicy turns any problems into a single validation error on
 * the named field.
 */
#include "core/password_policy.hpp"

#include <cstdint>

#include "core/catalog.hpp"
#include "http/router.hpp"

namespace kyd::core {

namespace {

// Decodes UTF-8 into code points; a broken sequence counts as one "other".
std::vector<std::uint32_t> codePoints(const std::string& s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4.
        // Anything else, including a stray continuation byte, gets 0, and the following bytes
        // contribute only their low six bits.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Masks off the length marker: for a two-byte lead, 0x7F >> 2 is 0x1F, which keeps its
        // five payload bits.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool isBlank(std::uint32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string asciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::vector<PasswordProblem> passwordProblems(const std::string& password) {
    std::vector<PasswordProblem> out;
    const auto cps = codePoints(password);
    if (cps.size() < 10) out.push_back({"too_short", "Password must be at least 10 characters"});
    if (cps.size() > 100) out.push_back({"too_long", "Password must be at most 100 characters"});
    // Blank includes Unicode spaces such as U+00A0 and U+3000, not only the ASCII space.
    if (!cps.empty() && (isBlank(cps.front()) || isBlank(cps.back()))) {
        out.push_back({"padded", "Password cannot start or end with a space"});
    }
    // Letter cases are told apart for ASCII letters; other characters count
    // as symbols.
    bool lower = false, upper = false, digit = false, other = false;
    for (std::uint32_t c : cps) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else other = true;
    }
    // Example: Password12 has lowercase, uppercase and digits, which is three classes, so it
    // passes; passwordpass has only one class.
    if (int(lower) + int(upper) + int(digit) + int(other) < 3) {
        out.push_back({"not_enough_classes", "Password must use at least 3 of: lowercase, uppercase, number, symbol"});
    }
    // The whole password is matched after ASCII-only lower-casing, so Password123 would match a
    // listed entry password123.
    if (catalog().commonPasswords.count(asciiLower(password))) {
        out.push_back({"common", "Password is too common — choose something else"});
    }
    return out;
}

void enforcePasswordPolicy(const std::string& password, const std::string& field) {
    auto problems = passwordProblems(password);
    if (problems.empty()) return;
    std::vector<std::string> messages;
    for (auto& p : problems) messages.push_back(p.message);
    throw http::HttpError::validation({}, {{field, messages}});
}

}  // namespace kyd::core
