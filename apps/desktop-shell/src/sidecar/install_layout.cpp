/*
 * Locates the sidecar's installed pieces (starter scripts, the API package, its migrations folder
 * and the Node binary) by building ordered candidate paths under three bases and taking the first
 * whose metadata can be read. The three bases are the resources folder, the executable folder and
 * the working folder. For scripts and the API package, an environment override that names
 * something readable is taken before any candidate. Each hit passes through existing(), which
 * canonicalises it and strips Windows extended-length prefixes with plainPathForm. The overloads
 * without Bases call currentBases() again on every call, so a changed working folder changes later
 * results.
 */
#include "sidecar/install_layout.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform/env.hpp"

namespace kyd::sidecar {

std::string plainPathForm(std::string_view path) {
    // The UNC prefix is tested first because the extended prefix is also how it starts; in the
    // other order "\\?\UNC\srv\share" would become "UNC\srv\share".
    constexpr std::string_view unc = R"(\\?\UNC\)";
    constexpr std::string_view extended = R"(\\?\)";
    // Eight characters are dropped and two backslashes put back, so "\\?\UNC\srv\share\x" gives
    // "\\srv\share\x".
    if (path.starts_with(unc)) return std::string(R"(\\)") + std::string(path.substr(unc.size()));
    if (path.starts_with(extended)) return std::string(path.substr(extended.size()));
    return std::string(path);
}

Bases currentBases() {
    Bases b;
    b.executable = platform::executableDir();
    // Resources is derived only from a known executable folder, while the working folder is looked
    // up on its own, so either base can be absent alone.
    if (b.executable) b.resources = *b.executable / "resources";
    b.current = platform::currentDir();
    return b;
}

bool metadataReadable(const fs::path& path) {
    struct stat st;
    // ::stat follows symlinks, so a dangling link, or a path whose parent cannot be searched,
    // counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> existing(const fs::path& candidate) {
    if (!metadataReadable(candidate)) return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    // When canonicalisation fails the candidate is returned as given, so a relative candidate
    // stays relative.
    if (ec) return plainPathForm(candidate.string());
    return plainPathForm(canonical.string());
}

namespace {

// Appends base/rel for every present base.
void add(std::vector<fs::path>& out, const std::optional<fs::path>& base, const fs::path& rel) {
    if (base) out.push_back(*base / rel);
}

// The value of an override variable when it names something readable.
std::optional<std::string> overrideValue(const char* variable) {
    std::optional<std::string> value = platform::envUtf8(variable);
    // An unset variable, or one naming nothing readable, is ignored and the normal search runs; a
    // set value is not canonicalised, only stripped of extended prefixes.
    if (!value || !metadataReadable(*value)) return std::nullopt;
    return plainPathForm(*value);
}

}  // namespace

std::vector<fs::path> starterScriptCandidates(const Bases& b, const std::string& n) {
    std::vector<fs::path> c;
    // The order is resources, then the executable folder, then the working folder, then three bare
    // relative paths. The first readable hit wins, so a copy under resources shadows checkouts
    // found by climbing out of the executable folder.
    add(c, b.resources, fs::path("sidecar") / n);
    add(c, b.resources, fs::path("resources") / "sidecar" / n);
    add(c, b.resources, fs::path("_up_") / "resources" / "sidecar" / n);
    add(c, b.resources, fs::path(n));
    add(c, b.resources, fs::path("_up_") / "scripts" / n);
    add(c, b.executable, fs::path("resources") / "sidecar" / n);
    add(c, b.executable, fs::path("_up_") / "resources" / "sidecar" / n);
    add(c, b.executable, fs::path("sidecar") / n);
    add(c, b.executable, fs::path("_up_") / "scripts" / n);
    add(c, b.executable, fs::path("../../../scripts") / n);
    add(c, b.executable, fs::path("../../../../scripts") / n);
    add(c, b.executable, fs::path("../../../../../apps/desktop-shell/scripts") / n);
    add(c, b.current, fs::path("scripts") / n);
    add(c, b.current, fs::path("../scripts") / n);
    add(c, b.current, fs::path("apps/desktop-shell/scripts") / n);
    add(c, b.current, fs::path("resources/sidecar") / n);
    add(c, b.current, fs::path("../resources/sidecar") / n);
    // These resolve against the working folder at the time stat runs, so they still apply when
    // currentDir() gave nothing.
    c.push_back(fs::path("apps/desktop-shell/scripts") / n);
    c.push_back(fs::path("../scripts") / n);
    c.push_back(fs::path("../../scripts") / n);
    return c;
}

std::vector<fs::path> apiPackageCandidates(const Bases& b) {
    std::vector<fs::path> c;
    add(c, b.resources, "sidecar/api");
    add(c, b.resources, "resources/sidecar/api");
    add(c, b.resources, "_up_/resources/sidecar/api");
    add(c, b.resources, "api");
    add(c, b.executable, "resources/sidecar/api");
    add(c, b.executable, "_up_/resources/sidecar/api");
    add(c, b.executable, "sidecar/api");
    add(c, b.executable, "../../../apps/api");
    add(c, b.executable, "../../../../apps/api");
    add(c, b.executable, "../../../../../apps/api");
    add(c, b.executable, "../../../../../../apps/api");
    add(c, b.executable, "../../../../resources/sidecar/api");
    add(c, b.executable, "../../../../../resources/sidecar/api");
    add(c, b.current, "apps/api");
    add(c, b.current, "../apps/api");
    add(c, b.current, "../../apps/api");
    add(c, b.current, "resources/sidecar/api");
    add(c, b.current, "../resources/sidecar/api");
    c.push_back("apps/api");
    return c;
}

std::vector<fs::path> migrationsCandidates(const Bases& b, const fs::path& p, const std::string& s,
                                           MigrationsVariant variant) {
    std::vector<fs::path> c;
    // The first candidate sits beside the package: package "/opt/kyd/api" with subfolder "sql"
    // gives "/opt/kyd/api/../sql", which existing() canonicalises to "/opt/kyd/sql".
    c.push_back(p / ".." / s);
    add(c, b.resources, fs::path("sidecar") / s);
    // Launch searches three places; Setup stops after the resources/sidecar entry.
    if (variant == MigrationsVariant::Launch) add(c, b.resources, fs::path("_up_/resources/sidecar") / s);
    return c;
}

std::vector<fs::path> installNodeCandidates(const Bases& b, const std::string& node) {
    std::vector<fs::path> c;
    // Unlike the script and package lists, this one has no bare relative entries, so with every
    // base absent it is empty.
    add(c, b.resources, fs::path("sidecar/node") / node);
    add(c, b.resources, fs::path("resources/sidecar/node") / node);
    add(c, b.resources, fs::path("_up_/resources/sidecar/node") / node);
    add(c, b.executable, fs::path("resources/sidecar/node") / node);
    add(c, b.executable, fs::path("_up_/resources/sidecar/node") / node);
    add(c, b.executable, fs::path("sidecar/node") / node);
    add(c, b.executable, fs::path("../../../../resources/sidecar/node") / node);
    add(c, b.current, fs::path("resources/sidecar/node") / node);
    add(c, b.current, fs::path("../resources/sidecar/node") / node);
    add(c, b.current, fs::path("apps/desktop-shell/resources/sidecar/node") / node);
    return c;
}

ScriptLookup findStarterScript(const Bases& b, const std::string& fileName, const char* variable) {
    // An override wins even when a candidate exists; on failure the message names both the file
    // and the variable to set.
    if (auto value = overrideValue(variable)) return {value, {}};
    for (const fs::path& candidate : starterScriptCandidates(b, fileName)) {
        if (auto found = existing(candidate)) return {found, {}};
    }
    return {std::nullopt, "Local API starter script (" + fileName +
                              ") not found in this install. Reinstall KYD Desktop, or set " + variable + "."};
}

std::optional<std::string> findApiPackage(const Bases& b) {
    if (auto value = overrideValue("KYD_API_PACKAGE")) return value;
    for (const fs::path& candidate : apiPackageCandidates(b)) {
        // A folder counts only if it holds a built dist/index.js or a source src/index.ts; the
        // override above skips this check.
        if (metadataReadable(candidate / "dist" / "index.js") || metadataReadable(candidate / "src" / "index.ts")) {
            if (auto found = existing(candidate)) return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> findMigrationsDir(const Bases& b, const fs::path& apiPackage, const std::string& subfolder,
                                             MigrationsVariant variant) {
    for (const fs::path& candidate : migrationsCandidates(b, apiPackage, subfolder, variant)) {
        if (auto found = existing(candidate)) return found;
    }
    return std::nullopt;
}

ScriptLookup findStarterScript(const std::string& fileName, const char* overrideVariable) {
    return findStarterScript(currentBases(), fileName, overrideVariable);
}

std::optional<std::string> findApiPackage() { return findApiPackage(currentBases()); }

std::optional<std::string> findMigrationsDir(const fs::path& apiPackage, const std::string& subfolder,
                                             MigrationsVariant variant) {
    return findMigrationsDir(currentBases(), apiPackage, subfolder, variant);
}

}  // namespace kyd::sidecar
