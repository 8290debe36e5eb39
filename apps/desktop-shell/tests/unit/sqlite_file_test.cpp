/*
 * Tests the rule that gives new SQLite file names their ending, and the bridge commands that
 * return the default database path and run the open and save dialogs through FakeShell, which
 * records each dialog request and returns the answers set on it.
 */
#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "fake_shell.hpp"
#include "setup/sqlite_file.hpp"
#include "test_support.hpp"

using namespace kyd;
namespace fs = std::filesystem;

// Known endings are kept whatever their case, a trailing .bak still gets .sqlite, surrounding
// blanks are trimmed, and an all-blank input becomes empty.
TEST(SqliteFile, EndingRuleForNewFiles) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"/home/a/books.DB", "/home/a/books.DB"},
        {"/home/a/books", "/home/a/books.sqlite"},
        {"/home/a/books.sqlite3", "/home/a/books.sqlite3"},
        {"/home/a/Books.SQLite", "/home/a/Books.SQLite"},
        {"/home/a/books.db.bak", "/home/a/books.db.bak.sqlite"},
        {"ab", "ab.sqlite"},
        {"  /home/a/x.db  ", "/home/a/x.db"},
        {" \t ", ""},
        {"D:\\kyd\\company", "D:\\kyd\\company.sqlite"},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::withSqliteEnding(c.in), c.out) << c.in;
}

TEST(SqliteFile, DialogsAndDefaultPath) {
    test::TempDir dir;
    fs::path userData = dir.path / "kyd-data";
    // Redirects the user data folder into the temporary folder so the default path can be
    // predicted.
    test::ScopedEnv env("KYD_DESKTOP_USER_DATA", userData.string());
    sidecar::SidecarState state;
    test::FakeShell shell;
    bridge::Context ctx{state, shell};
    auto call = [&](const char* name) {
        bridge::Reply r = bridge::dispatchText(ctx, name, "{}");
        return (r.ok ? "ok " : "error ") + r.text;
    };

    EXPECT_EQ(call("get_default_sqlite_path"), "ok \"" + (userData / "data/kyd.sqlite").string() + "\"");
    // Asking for the default path creates the user data folder but not its data subfolder.
    EXPECT_TRUE(fs::is_directory(userData));
    EXPECT_FALSE(fs::exists(userData / "data"));

    // Cancelled dialogs answer null.
    EXPECT_EQ(call("pick_sqlite_database_file"), "ok null");
    EXPECT_EQ(call("pick_new_sqlite_database_file"), "ok null");
    ASSERT_EQ(shell.dialogs.size(), 2u);
    // Each dialog is recorded as one pipe-joined line. The save dialog suggests kyd.sqlite, and
    // both offer the same three endings.
    EXPECT_EQ(shell.dialogs[0], "open|Select SQLite database||SQLite database:sqlite,db,sqlite3");
    EXPECT_EQ(shell.dialogs[1], "save|Create SQLite database|kyd.sqlite|SQLite database:sqlite,db,sqlite3");

    shell.openAnswer = "/srv/books/Old Books.DB";
    shell.saveAnswer = " /srv/books/new.db.bak ";
    EXPECT_EQ(call("pick_sqlite_database_file"), "ok \"/srv/books/Old Books.DB\"");
    // The open answer comes back unchanged, while the save answer is trimmed and gets the ending
    // rule.
    EXPECT_EQ(call("pick_new_sqlite_database_file"), "ok \"/srv/books/new.db.bak.sqlite\"");
    shell.saveAnswer = "/srv/books/Upper.DB";
    EXPECT_EQ(call("pick_new_sqlite_database_file"), "ok \"/srv/books/Upper.DB\"");
    // Picking paths creates nothing on disk.
    EXPECT_FALSE(fs::exists("/srv/books"));
}
