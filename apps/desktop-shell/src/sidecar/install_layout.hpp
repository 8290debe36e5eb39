#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyd::sidecar {

namespace fs = std::filesystem;

// Plain path form: the Windows extended-length prefixes removed.
// "\\?\UNC\server\share" becomes "\\server\share"; "\\?\C:\x" becomes "C:\x".
std::string plainPathForm(std::string_view path);

// The three base folders of every install-layout search. A base that cannot
// be determined is absent and contributes no candidates.
struct Bases {
    std::optional<fs::path> resources;   // R
    std::optional<fs::path> executable;  // E
    std::optional<fs::path> current;     // C
};

// R = <executable dir>/resources on Linux, E = executable dir, C = cwd.
Bases currentBases();

// Present when the metadata can be read (file or folder). The value is the
// canonical form in plain path form, or the candidate itself when
// canonicalisation fails.
std::optional<std::string> existing(const fs::path& candidate);

// True when the metadata of the path can be read.
bool metadataReadable(const fs::path& path);

// Candidate lists, in search order.
std::vector<fs::path> starterScriptCandidates(const Bases& b, const std::string& fileName);
std::vector<fs::path> apiPackageCandidates(const Bases& b);
enum class MigrationsVariant { Launch, Setup };
std::vector<fs::path> migrationsCandidates(const Bases& b, const fs::path& apiPackage,
                                           const std::string& subfolder, MigrationsVariant variant);
std::vector<fs::path> installNodeCandidates(const Bases& b, const std::string& nodeFileName);

// Outcome of a script lookup: the path, or the failure message.
struct ScriptLookup {
    std::optional<std::string> path;
    std::string error;
};

ScriptLookup findStarterScript(const Bases& b, const std::string& fileName, const char* overrideVariable);
std::optional<std::string> findApiPackage(const Bases& b);
std::optional<std::string> findMigrationsDir(const Bases& b, const fs::path& apiPackage,
                                             const std::string& subfolder, MigrationsVariant variant);

// Same lookups against the bases of the running process.
ScriptLookup findStarterScript(const std::string& fileName, const char* overrideVariable);
std::optional<std::string> findApiPackage();
std::optional<std::string> findMigrationsDir(const fs::path& apiPackage, const std::string& subfolder,
                                             MigrationsVariant variant);

}  // namespace kyd::sidecar
