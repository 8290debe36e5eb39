/*
 * Supplies the SQLite file commands: the default database path under the user-data folder, and the
 * open and save dialogs run through the window shell. A dialog that returns no path gives a null
 * reply. Only the save path goes through withSqliteEnding; a file picked to open comes back as
 * chosen, converted lossily to UTF-8.
 */
#include "setup/sqlite_file.hpp"

#include "platform/text.hpp"
#include "setup/config_files.hpp"

namespace kyd::setup {

std::vector<shell::FileFilter> sqliteFileFilters() { return {{"SQLite database", {"sqlite", "db", "sqlite3"}}}; }

std::string withSqliteEnding(std::string_view chosen) {
    std::string path = platform::trimUnicode(chosen);
    if (path.empty()) return path;
    std::string lower = platform::asciiLower(path);
    // The ending is tested on a lower-cased copy but the original is returned, so "Data.DB" stays
    // as typed while "notes.txt" becomes "notes.txt.sqlite".
    for (const char* ending : {".sqlite", ".sqlite3", ".db"}) {
        if (lower.ends_with(ending)) return path;
    }
    return path + ".sqlite";
}

bridge::Reply defaultSqlitePath() {
    FolderResult userData = userDataDir();
    if (!userData.path) return bridge::Reply::error(userData.error);
    // Fails only when userDataDir fails; the path is built, not checked or created.
    return bridge::Reply::jsonString(platform::lossyUtf8((*userData.path / "data" / "kyd.sqlite").string()));
}

bridge::Reply pickSqliteDatabaseFile(shell::WindowShell& shell) {
    std::optional<std::string> chosen = shell.openFileDialog(kOpenSqliteTitle, sqliteFileFilters());
    if (!chosen) return bridge::Reply::null();
    return bridge::Reply::jsonString(platform::lossyUtf8(*chosen));
}

bridge::Reply pickNewSqliteDatabaseFile(shell::WindowShell& shell) {
    std::optional<std::string> chosen = shell.saveFileDialog(kNewSqliteTitle, kSuggestedSqliteName, sqliteFileFilters());
    if (!chosen) return bridge::Reply::null();
    return bridge::Reply::jsonString(withSqliteEnding(platform::lossyUtf8(*chosen)));
}

}  // namespace kyd::setup
