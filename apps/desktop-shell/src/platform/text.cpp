/*
 * Small UTF-8 helpers built on one decoder that accepts only well-formed sequences, with no
 * overlong forms, no surrogates and nothing above U+10FFFF. Validation, lossy repair, trimming and
 * prefixing each walk the text code point by code point. On an invalid sequence, repair, trimming
 * and prefixing advance a single byte and carry on, while validation stops with false.
 */
#include "platform/text.hpp"

#include <cstdint>
#include <optional>

namespace kyd::platform {

namespace {

// Decodes one code point at text[i]; returns its length, 0 when invalid.
size_t decodeOne(std::string_view text, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid rather than read past the end.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: for example C0 80 decodes to 0, which is below min 0x80, so it
    // fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t n = decodeOne(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t n = decodeOne(bytes, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Each byte that starts no valid sequence gets its own replacement, so two stray bytes
            // give two replacements.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string trimUnicode(std::string_view text) {
    // Walk the code points once, remembering the first and last non-space.
    size_t begin = std::string_view::npos, end = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t n = decodeOne(text, i, cp);
        if (n == 0) {
            n = 1;
            // Invalid bytes count as non-space, so they are kept inside the trimmed range.
            cp = 0xFFFD;
        }
        if (!isWhiteSpace(cp)) {
            if (begin == std::string_view::npos) begin = i;
            end = i + n;
        }
        i += n;
    }
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, end - begin));
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Every byte of a multi-byte sequence is 0x80 or above, so none of them is ever altered.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string utf8Prefix(std::string_view text, size_t n) {
    size_t i = 0;
    // Counts code points, with each invalid byte counted as one; an n larger than the count
    // returns the whole text.
    for (size_t count = 0; i < text.size() && count < n; ++count) {
        char32_t cp;
        size_t len = decodeOne(text, i, cp);
        i += len == 0 ? 1 : len;
    }
    return std::string(text.substr(0, i));
}

}  // namespace kyd::platform
