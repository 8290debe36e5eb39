#pragma once

// Numbered SQL migrations (NNNN_name.sql, one folder per dialect), recorded in
// kyd_schema_migrations with a checksum, and the classification of a database
// that `serve` and `setup` share.

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace kyd::db {

inline constexpr const char* kMigrationsTable = "kyd_schema_migrations";

struct Migration {
    std::int64_t version = 0;
    std::string name;      // file name
    std::string sql;
    std::string checksum;  // SHA-256 (hex) of the text with line ends normalised to "\n"
};

// Reads every NNNN_*.sql of the folder in version order. Throws Error when the
// folder cannot be read or two files share a version.
std::vector<Migration> loadMigrations(const std::string& folder);

std::string sha256Hex(const std::string& text);

struct Classification {
    // EMPTY, KYD_CURRENT, KYD_PENDING_MIGRATIONS, KYD_UNKNOWN_VERSION,
    // KYD_INCOMPATIBLE or NOT_KYD.
    std::string code;
    int pending = 0;
    int applied = 0;
    int total = 0;
    int tableCount = 0;
    std::string detail;  // why, for messages

    bool usable() const { return code == "EMPTY" || code == "KYD_CURRENT" || code == "KYD_PENDING_MIGRATIONS"; }
};

// Looks at the database without writing anything.
Classification classify(Connection& conn, const std::vector<Migration>& migrations);

// The sentence shown to a person for a classification code.
std::string explain(const std::string& code);

// Applies every pending migration, each in its own transaction, after
// classifying the database. Throws Error (code = the classification) when the
// database must not be migrated. Returns the number applied.
int migrate(Connection& conn, const std::vector<Migration>& migrations);

}  // namespace kyd::db
