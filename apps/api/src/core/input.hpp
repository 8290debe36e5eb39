#pragma once

// Reading request bodies: small helpers with the validation reply shape.

#include <string>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace kyd::core {

// The body as an object; 400 when it is anything else.
const nlohmann::json& bodyObject(const http::Request& req);

// A string member, or "" when missing, null or not a string.
std::string textOf(const nlohmann::json& body, const char* key);
bool hasText(const nlohmann::json& body, const char* key);

std::string trim(const std::string& s);
std::string lowerAscii(std::string s);
// Length in characters (UTF-8 code points).
std::size_t charCount(const std::string& s);

// 400 with one field message.
[[noreturn]] void fieldError(const std::string& field, const std::string& message);

}  // namespace kyd::core
