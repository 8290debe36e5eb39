#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "platform/process.hpp"

// The database setup runner: one run of desktop-db-setup.mjs per request.
namespace kyd::setup {

// The "payload" argument of the five database set-up commands; null members
// count as absent.
struct DbSetupPayload {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::optional<std::string> sqlitePath;
};

// Trimmed and ASCII lower-cased; absent unless one of "test", "list",
// "create", "inspect", "sqlite-inspect".
std::optional<std::string> normaliseOperation(std::string_view operation);

// The request: compact JSON of the members present, keys ascending.
std::string setupRequest(const DbSetupPayload& payload);

// The migrations subfolder an operation needs.
const char* migrationsSubfolderFor(std::string_view operation);

// Turns a finished run of the script into the command's reply: the JSON
// value printed on standard output ("password" removed from an object), or
// the failure text built from the outputs and the exit status.
bridge::Reply setupReply(const platform::ProcessResult& run);

// run_desktop_db_setup: the reply of the script for one operation.
bridge::Reply runDesktopDbSetup(std::string_view operation, const DbSetupPayload& payload);

}  // namespace kyd::setup
