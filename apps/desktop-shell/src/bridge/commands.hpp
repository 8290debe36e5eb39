#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "setup/config_files.hpp"
#include "setup/db_setup.hpp"
#include "shell/window.hpp"
#include "sidecar/state.hpp"

namespace kyd::bridge {

enum class ArgType { Text, Object };

struct ArgSpec {
    const char* key;
    ArgType type;
};

struct CommandSpec {
    const char* name;
    std::vector<ArgSpec> args;  // every declared argument is required
};

// The nineteen commands, in the order of the table the web UI is built on.
const std::vector<CommandSpec>& commandTable();

// The "payload" argument of the five database set-up commands.
using DbSetupPayload = setup::DbSetupPayload;

// Payload decoders; on failure they return the reason (without the
// command/key prefix, which the dispatcher adds).
std::optional<std::string> decodeApplySetupPayload(const nlohmann::json& v, setup::ApplySetupPayload& out);
std::optional<std::string> decodeDbSetupPayload(const nlohmann::json& v, DbSetupPayload& out);

struct Context {
    sidecar::SidecarState& state;
    shell::WindowShell& shell;
};

// Looks the name up (exact, case-sensitive), decodes the declared arguments
// from the object (extra members ignored; anything but an object counts as
// an empty one) and runs the command on the calling thread.
Reply dispatch(Context& ctx, const std::string& name, const nlohmann::json& args);
// The same with the argument object as JSON text.
Reply dispatchText(Context& ctx, const std::string& name, const std::string& argsJson);

}  // namespace kyd::bridge
