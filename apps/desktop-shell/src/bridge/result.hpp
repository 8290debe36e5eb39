#pragma once

#include <optional>
#include <string>

namespace kyd::bridge {

// Outcome record of the commands that report to the user. "message" and
// "contents" are left out of the JSON when not set, never written as null.
struct DesktopResult {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> contents;

    std::string toJson() const;  // members in the order ok, message, contents
};

struct AppInfo {
    std::string name;
    std::string version;
    std::string edition = "desktop_shell";

    std::string toJson() const;  // members in the order name, version, edition
};

// What a command hands back across the bridge: on success the JSON text of
// its value (the page parses it, so member order is kept), on failure the
// error text itself.
struct Reply {
    bool ok = false;
    std::string text;

    static Reply value(std::string jsonText) { return {true, std::move(jsonText)}; }
    static Reply error(std::string message) { return {false, std::move(message)}; }
    static Reply jsonString(const std::string& s);  // a JSON string value
    static Reply null() { return {true, "null"}; }
};

}  // namespace kyd::bridge
