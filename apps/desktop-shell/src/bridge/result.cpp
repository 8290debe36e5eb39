/*
 * Turns bridge results into compact JSON text with nlohmann::ordered_json, so members appear in
 * insertion order, and invalid UTF-8 in a string is replaced rather than making the dump throw.
 */
#include "bridge/result.hpp"

#include <nlohmann/json.hpp>

namespace kyd::bridge {

using ordered = nlohmann::ordered_json;

std::string DesktopResult::toJson() const {
    ordered j;
    j["ok"] = ok;
    if (message) j["message"] = *message;
    if (contents) j["contents"] = *contents;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string AppInfo::toJson() const {
    ordered j;
    j["name"] = name;
    j["version"] = version;
    j["edition"] = edition;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply Reply::jsonString(const std::string& s) {
    // For example the text a"b becomes the quoted JSON text "a\"b".
    return value(nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace kyd::bridge
