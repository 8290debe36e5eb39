/*
 * Runs one database set-up operation by launching the desktop-db-setup.mjs script under the
 * resolved Node runtime and turning what it prints into a bridge reply. runDesktopDbSetup checks
 * the operation name, then finds the script, the runtime, the API package and the user-data
 * folder, and stops at the first one that fails with its error text. setupRequest builds the
 * request, which goes to the script's standard input as compact JSON. setupReply then reads
 * standard output as the JSON answer.
 */
#include "setup/db_setup.hpp"

#include "platform/text.hpp"
#include "setup/config_files.hpp"
#include "sidecar/install_layout.hpp"
#include "sidecar/node_runtime.hpp"

namespace kyd::setup {

using nlohmann::json;

// Trimming comes before lower-casing, so " Test " becomes "test"; the lowered copy is returned,
// not the input.
std::optional<std::string> normaliseOperation(std::string_view operation) {
    std::string op = platform::asciiLower(platform::trimUnicode(operation));
    for (const char* known : {"test", "list", "create", "inspect", "sqlite-inspect"}) {
        if (op == known) return op;
    }
    return std::nullopt;
}

std::string setupRequest(const DbSetupPayload& p) {
    json request = json::object();  // members kept sorted by key
    if (p.host) request["host"] = *p.host;
    // The port is a std::uint16_t, so it is written as a JSON number, never as a string.
    if (p.port) request["port"] = *p.port;
    if (p.user) request["user"] = *p.user;
    if (p.password) request["password"] = *p.password;
    if (p.database) request["database"] = *p.database;
    if (p.sqlitePath) request["sqlitePath"] = *p.sqlitePath;
    // An indent of -1 gives compact output with no spaces; the replace handler puts U+FFFD in
    // place of invalid UTF-8 in a string instead of throwing.
    return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* migrationsSubfolderFor(std::string_view operation) {
    // Every operation other than "sqlite-inspect" uses "sql", "inspect" included.
    return operation == "sqlite-inspect" ? "migrations-sqlite" : "sql";
}

bridge::Reply setupReply(const platform::ProcessResult& run) {
    std::string out = platform::trimUnicode(platform::lossyUtf8(run.out));
    std::string err = platform::trimUnicode(platform::lossyUtf8(run.err));
    if (out.empty()) {
        // Standard error is used only when standard output is empty, cut by utf8Prefix at 400; the
        // exit status is reported only when both outputs are empty.
        if (!err.empty()) return bridge::Reply::error(platform::utf8Prefix(err, 400));
        return bridge::Reply::error("Desktop DB setup exited with status " + platform::exitStatusText(run));
    }
    // With exceptions off, bad input gives a discarded value instead of a throw.
    json value = json::parse(out, nullptr, false);
    if (value.is_discarded()) {
        return bridge::Reply::error("Desktop DB setup returned invalid JSON. " +
                                    platform::utf8Prefix(err.empty() ? out : err, 200));
    }
    // Only a top-level "password" of an object is dropped; nested members and non-object values
    // pass through unchanged.
    if (value.is_object()) value.erase("password");
    return bridge::Reply::value(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

bridge::Reply runDesktopDbSetup(std::string_view operationText, const DbSetupPayload& payload) {
    std::optional<std::string> operation = normaliseOperation(operationText);
    if (!operation) return bridge::Reply::error("Invalid desktop DB setup operation");
    sidecar::ScriptLookup script = sidecar::findStarterScript("desktop-db-setup.mjs", "KYD_DESKTOP_DB_SETUP_SCRIPT");
    if (!script.path) return bridge::Reply::error(script.error);
    sidecar::NodeRuntime node = sidecar::resolveNodeRuntime();
    if (!node.path) return bridge::Reply::error(node.error);
    std::optional<std::string> package = sidecar::findApiPackage();
    if (!package) {
        return bridge::Reply::error("Embedded Local API package is missing. Reinstall KYD Desktop, or set KYD_API_PACKAGE.");
    }
    FolderResult userData = userDataDir();
    if (!userData.path) return bridge::Reply::error(userData.error);
    // A missing migrations folder is not an error; the two variables below are then left out of
    // the environment.
    std::optional<std::string> migrations = sidecar::findMigrationsDir(
        *package, migrationsSubfolderFor(*operation), sidecar::MigrationsVariant::Setup);

    platform::ProcessSpec spec;
    spec.program = *node.path;
    spec.args = {*script.path, *operation};
    spec.env["KYD_DESKTOP_USER_DATA"] = sidecar::plainPathForm(userData.path->string());
    spec.env["KYD_API_PACKAGE"] = *package;
    if (migrations) {
        spec.env["SQL_MIGRATIONS_DIR"] = *migrations;
        spec.env["KYD_SIDECAR_SQL_MIGRATIONS_DIR"] = *migrations;
    }
    sidecar::fs::path scriptDir = sidecar::fs::path(*script.path).parent_path();
    // A script path with no folder part, such as "x.mjs", has an empty parent, so the run starts
    // in ".".
    spec.workingDir = scriptDir.empty() ? "." : scriptDir.string();
    spec.stdinText = setupRequest(payload);
    platform::ProcessResult run = platform::runProcess(spec);
    if (!run.started) {
        return bridge::Reply::error("Failed to start desktop DB setup with Node runtime " + *node.path + ": " +
                                    run.startError);
    }
    if (!run.stdinError.empty()) return bridge::Reply::error("Failed to send MySQL setup request: " + run.stdinError);
    if (!run.waitError.empty()) return bridge::Reply::error("Desktop DB setup failed: " + run.waitError);
    // A non-zero exit with valid JSON on standard output still gives a value reply, because
    // setupReply looks at the status only when both outputs are empty.
    return setupReply(run);
}

}  // namespace kyd::setup
