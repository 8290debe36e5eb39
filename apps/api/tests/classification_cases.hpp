#pragma once

// Small fixture databases, one per classification, shared by the sqlite and
// the MariaDB tests.

#include <functional>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "support.hpp"

namespace kyd::test {

struct ClassificationCase {
    std::string name;
    // Prepares the fixture; `known` are the real migrations, `newer` the real
    // ones plus one more.
    std::function<void(db::Connection&, const std::vector<db::Migration>& known,
                       const std::vector<db::Migration>& newer)>
        prepare;
    bool classifyWithNewer;  // classify against `newer` instead of `known`
    std::string code;
    int pending, applied;
};

// The real migrations plus "9999_extra.sql", in a temporary folder.
inline std::vector<db::Migration> newerMigrations(const std::string& realDir, const TempDir& tmp) {
    for (const auto& e : std::filesystem::directory_iterator(realDir)) {
        std::filesystem::copy_file(e.path(), tmp.path() / e.path().filename());
    }
    writeFile(tmp.path() / "9999_extra.sql", "CREATE TABLE extra_things (id BIGINT NOT NULL PRIMARY KEY);\n");
    return db::loadMigrations(tmp.path().string());
}

// `n`: the number of real migrations.
inline std::vector<ClassificationCase> classificationCases(int n) {
    using M = std::vector<db::Migration>;
    return {
        {"empty", [](db::Connection&, const M&, const M&) {}, false, "EMPTY", n, 0},
        {"current", [](db::Connection& c, const M& k, const M&) { db::migrate(c, k); }, false, "KYD_CURRENT", 0, n},
        {"pending", [](db::Connection& c, const M& k, const M&) { db::migrate(c, k); }, true,
         "KYD_PENDING_MIGRATIONS", 1, n},
        {"unknown_version", [](db::Connection& c, const M&, const M& n) { db::migrate(c, n); }, false,
         "KYD_UNKNOWN_VERSION", 0, n + 1},
        {"core_table_missing",
         [](db::Connection& c, const M& k, const M&) {
             db::migrate(c, k);
             c.execScript("DROP TABLE audit_events");
         },
         false, "KYD_INCOMPATIBLE", 0, n},
        {"checksum_differs",
         [](db::Connection& c, const M& k, const M&) {
             db::migrate(c, k);
             c.run("UPDATE kyd_schema_migrations SET checksum = ?", {std::string(64, '0')});
         },
         false, "KYD_INCOMPATIBLE", 0, n},
        {"tables_without_record",
         [](db::Connection& c, const M& k, const M&) {
             db::migrate(c, k);
             c.execScript("DROP TABLE kyd_schema_migrations");
         },
         false, "KYD_INCOMPATIBLE", 0, 0},
        {"not_kyd",
         [](db::Connection& c, const M&, const M&) {
             c.execScript("CREATE TABLE invoices (id INT PRIMARY KEY, total INT)");
         },
         false, "NOT_KYD", 0, 0},
    };
}

}  // namespace kyd::test
