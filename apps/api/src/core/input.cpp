/*
 * Reads a request's JSON body and its string members, normalises text, and raises validation
 * errors in the shared reply shape.
 */
#include "core/input.hpp"

namespace kyd::core {

const nlohmann::json& bodyObject(const http::Request& req) {
    if (req.body.empty()) {
        // A function-level static, so the returned reference stays valid beyond the request. A
        // non-empty body returns a reference into the request instead.
        static const nlohmann::json empty = nlohmann::json::object();
        return empty;
    }
    const auto& j = req.json();
    if (!j.is_object()) throw http::HttpError(400, "Request body must be a JSON object", "INVALID_BODY");
    return j;
}

std::string textOf(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool hasText(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string();
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::size_t charCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte é
        // counts once.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

void fieldError(const std::string& field, const std::string& message) {
    throw http::HttpError::validation({}, {{field, {message}}});
}

}  // namespace kyd::core
