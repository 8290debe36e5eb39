#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.hpp"
#include "shell/window.hpp"

// Choosing the SQLite database file: the default path and the two dialogs.
// Nothing here creates the file or its folder.
namespace kyd::setup {

inline constexpr const char* kOpenSqliteTitle = "Select SQLite database";
inline constexpr const char* kNewSqliteTitle = "Create SQLite database";
inline constexpr const char* kSuggestedSqliteName = "kyd.sqlite";

// One filter, "SQLite database", with sqlite, db and sqlite3.
std::vector<shell::FileFilter> sqliteFileFilters();

// The ending rule for a new file: trimmed; empty stays empty; a name ending
// in .sqlite, .sqlite3 or .db (any letter case) is kept as typed; anything
// else gets ".sqlite" appended.
std::string withSqliteEnding(std::string_view chosen);

// get_default_sqlite_path: <user data>/data/kyd.sqlite.
bridge::Reply defaultSqlitePath();
// pick_sqlite_database_file: the chosen path or null.
bridge::Reply pickSqliteDatabaseFile(shell::WindowShell& shell);
// pick_new_sqlite_database_file: the chosen path with its ending, or null.
bridge::Reply pickNewSqliteDatabaseFile(shell::WindowShell& shell);

}  // namespace kyd::setup
