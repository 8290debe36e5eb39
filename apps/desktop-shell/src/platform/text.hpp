#pragma once

#include <string>
#include <string_view>

namespace kyd::platform {

// True when the bytes form well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends.
std::string trimUnicode(std::string_view text);

// Lower-cases ASCII letters only.
std::string asciiLower(std::string_view text);

// The first n characters (code points) of valid UTF-8 text.
std::string utf8Prefix(std::string_view text, size_t n);

}  // namespace kyd::platform
