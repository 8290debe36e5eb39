/*
 * Routes bridge commands from the web UI by name. dispatch looks the name up in a fixed table,
 * checks that every declared argument is present and that Text arguments are strings, and only
 * then runs the matching handler. The object payloads are decoded separately by
 * decodeApplySetupPayload or decodeDbSetupPayload. Errors are returned as Reply values, never
 * thrown. dispatchText parses JSON text first, turning unreadable input into an empty object.
 */
#include "bridge/commands.hpp"

#include <algorithm>

#include "app/config.hpp"
#include "bridge/title.hpp"
#include "platform/text.hpp"
#include "setup/sqlite_file.hpp"
#include "sidecar/local_api.hpp"
#include "sidecar/node_runtime.hpp"

namespace kyd::bridge {

using nlohmann::json;

// Each entry lists only required arguments. ArgType Object is not checked by dispatch itself; the
// payload decoders check it.
const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"get_shell", {}},
        {"get_app_info", {}},
        {"get_app_mode", {}},
        {"set_window_title", {{"title", ArgType::Text}}},
        {"get_api_base_url", {}},
        {"load_sidecar_port_from_file", {}},
        {"ensure_local_api", {}},
        {"probe_node", {}},
        {"apply_desktop_setup", {{"payload", ArgType::Object}}},
        {"read_desktop_config_file", {{"name", ArgType::Text}}},
        {"write_desktop_config_file", {{"name", ArgType::Text}, {"contents", ArgType::Text}}},
        {"desktop_db_test", {{"payload", ArgType::Object}}},
        {"desktop_db_list", {{"payload", ArgType::Object}}},
        {"desktop_db_create", {{"payload", ArgType::Object}}},
        {"desktop_db_inspect", {{"payload", ArgType::Object}}},
        {"desktop_sqlite_inspect", {{"payload", ArgType::Object}}},
        {"get_default_sqlite_path", {}},
        {"pick_sqlite_database_file", {}},
        {"pick_new_sqlite_database_file", {}},
    };
    return table;
}

namespace {

// How a JSON value is named in decoding errors.
std::string describe(const json& v) {
    // Produces the type wording used in error messages, for example "integer `7`" or "string
    // \"x\"".
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalidType(const json& v, const char* expected) {
    return "invalid type: " + describe(v) + ", expected " + expected;
}

// An optional text member: absent and null are both "not given".
std::optional<std::string> optionalText(const json& o, const char* key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return invalidType(*it, "a string");
    out = it->get<std::string>();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decodeApplySetupPayload(const json& v, setup::ApplySetupPayload& out) {
    // Any non-object value is reported as an invalid type. The local and cloud members are copied
    // as raw JSON and not checked here.
    if (!v.is_object()) return invalidType(v, "struct ApplySetupPayload");
    if (auto e = optionalText(v, "mode", out.mode)) return e;
    if (auto it = v.find("local"); it != v.end() && !it->is_null()) out.local = *it;
    if (auto it = v.find("cloud"); it != v.end() && !it->is_null()) out.cloud = *it;
    return std::nullopt;
}

std::optional<std::string> decodeDbSetupPayload(const json& v, DbSetupPayload& out) {
    // The error message names DesktopDbMysqlPayload, although sqlite fields are decoded too.
    if (!v.is_object()) return invalidType(v, "struct DesktopDbMysqlPayload");
    for (auto [key, field] : {std::pair{"host", &out.host}, std::pair{"user", &out.user},
                              std::pair{"password", &out.password}, std::pair{"database", &out.database},
                              std::pair{"sqlitePath", &out.sqlitePath}}) {
        if (auto e = optionalText(v, key, *field)) return e;
    }
    if (auto it = v.find("port"); it != v.end() && !it->is_null()) {
        if (it->is_number_unsigned() || it->is_number_integer()) {
            // A negative value is rejected before get<uint64_t>, which would not produce the
            // negative number. For example, -1 gives "invalid value: integer `-1`, expected u16".
            if (it->is_number_integer() && it->get<std::int64_t>() < 0) {
                return "invalid value: " + describe(*it) + ", expected u16";
            }
            std::uint64_t port = it->get<std::uint64_t>();
            // A port of 70000 fails here, while 65535 passes. A float such as 3306.0 reaches the
            // else branch and is reported as an invalid type.
            if (port > 65535) return "invalid value: " + describe(*it) + ", expected u16";
            out.port = static_cast<std::uint16_t>(port);
        } else {
            return invalidType(*it, "u16");
        }
    }
    return std::nullopt;
}

namespace {

std::string argumentError(const std::string& command, const char* key, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

}  // namespace

// Unknown names fail before any argument is looked at.
Reply dispatch(Context& ctx, const std::string& name, const json& rawArgs) {
    const auto& table = commandTable();
    auto spec = std::ranges::find_if(table, [&](const CommandSpec& c) { return name == c.name; });
    if (spec == table.end()) return Reply::error("command " + name + " not found");

    static const json empty = json::object();
    // A non-object argument value, such as an array or null, is treated as an empty object, so
    // commands with arguments then fail on a missing key.
    const json& args = rawArgs.is_object() ? rawArgs : empty;

    // Decode every declared argument before anything runs.
    for (const ArgSpec& arg : spec->args) {
        auto it = args.find(arg.key);
        if (it == args.end()) {
            // The message repeats the command name. For example: "invalid args `title` for command
            // `set_window_title`: command set_window_title missing required key title".
            return Reply::error(argumentError(name, arg.key, "command " + name + " missing required key " + arg.key));
        }
        if (arg.type == ArgType::Text && !it->is_string()) {
            return Reply::error(argumentError(name, arg.key, invalidType(*it, "a string")));
        }
    }
    // at and get are used only after the loop above has checked that the key exists and, for Text
    // arguments, holds a string.
    auto text = [&](const char* key) { return args.at(key).get<std::string>(); };

    if (name == "get_shell") return Reply::jsonString("shell");
    if (name == "get_app_info") {
        AppInfo info{windowTitleForMode(ctx.state.mode.get()), app::kVersion};
        return Reply::value(info.toJson());
    }
    if (name == "get_app_mode") return Reply::jsonString(ctx.state.mode.get());
    // When no Local API address is known, the answer is an empty string rather than an error.
    if (name == "get_api_base_url") return Reply::jsonString(ctx.state.apiBaseUrl.get().value_or(""));
    if (name == "set_window_title") {
        std::string title = platform::trimUnicode(text("title"));
        // Trimming happens first, so a title of only whitespace counts as empty and is rejected.
        if (title.empty()) return Reply::error("title is required");
        applyWindowTitle(ctx.shell, title);
        return Reply::value(DesktopResult{true, std::nullopt, title}.toJson());
    }
    if (name == "probe_node") return sidecar::probeNode();
    if (name == "apply_desktop_setup") {
        setup::ApplySetupPayload payload;
        if (auto e = decodeApplySetupPayload(args.at("payload"), payload)) {
            return Reply::error(argumentError(name, "payload", *e));
        }
        return setup::applyDesktopSetup(payload, ctx.state, ctx.shell);
    }
    if (name == "read_desktop_config_file") return setup::readDesktopConfigFile(text("name"));
    if (name == "write_desktop_config_file") return setup::writeDesktopConfigFile(text("name"), text("contents"));
    if (name == "load_sidecar_port_from_file") return sidecar::loadSidecarPortFromFile(ctx.state);
    if (name == "ensure_local_api") return sidecar::ensureLocalApi(ctx.state);
    if (name == "get_default_sqlite_path") return setup::defaultSqlitePath();
    if (name == "pick_sqlite_database_file") return setup::pickSqliteDatabaseFile(ctx.shell);
    if (name == "pick_new_sqlite_database_file") return setup::pickNewSqliteDatabaseFile(ctx.shell);
    // The five database set-up commands: the payload is decoded (port range
    // and types included) before anything starts.
    static const std::pair<const char*, const char*> setupOperations[] = {
        {"desktop_db_test", "test"},       {"desktop_db_list", "list"},
        {"desktop_db_create", "create"},   {"desktop_db_inspect", "inspect"},
        {"desktop_sqlite_inspect", "sqlite-inspect"},
    };
    // Maps each set-up command name to the operation word passed to runDesktopDbSetup.
    for (const auto& [command, operation] : setupOperations) {
        if (name != command) continue;
        DbSetupPayload payload;
        if (auto e = decodeDbSetupPayload(args.at("payload"), payload)) {
            return Reply::error(argumentError(name, "payload", *e));
        }
        return setup::runDesktopDbSetup(operation, payload);
    }
    // Every name in the table has a branch above, so this line is reached only if a table entry
    // lacks one.
    return Reply::error("command " + name + " not found");
}

Reply dispatchText(Context& ctx, const std::string& name, const std::string& argsJson) {
    // Parsing is done without exceptions, and invalid text becomes an empty object. Commands
    // without arguments still run, and the others fail with the missing-key message.
    json args = json::parse(argsJson, nullptr, false);
    if (args.is_discarded()) args = json::object();
    return dispatch(ctx, name, args);
}

}  // namespace kyd::bridge
