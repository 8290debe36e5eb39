/*
 * Shared helpers for the API tests. TempDir owns a fresh folder under the system temp directory
 * for the life of one object and deletes it on destruction. The file helpers write and read whole
 * files as bytes, creating parent folders when writing. sqliteMigrations and mysqlMigrations point
 * at the source migration folders, and mariadb reads a test server's connection data from the file
 * named by KYD_TEST_MYSQL_INFO.
 */
#pragma once

// Helpers shared by the API tests: temporary folders, the source migrations,
// and the private MariaDB server's connection data.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/drivers.hpp"

namespace kyd::test {

class TempDir {
public:
    // mkdtemp replaces the six X characters with a unique suffix and creates that folder.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kyd-api-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    // Errors are collected in ec, so a failed removal never throws from the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is disabled so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Returns a plain string, so results can go straight into argument vectors and string
    // comparisons.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// KYD_MIGRATIONS_SOURCE is a compile-time macro naming the migrations source root, which has one
// subfolder per driver.
inline std::string sqliteMigrations() { return std::string(KYD_MIGRATIONS_SOURCE) + "/sqlite"; }
inline std::string mysqlMigrations() { return std::string(KYD_MIGRATIONS_SOURCE) + "/mysql"; }

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The file is opened as binary so the text is written byte for byte with no newline
    // translation.
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "host port user password socket" written by tools/mariadb-test-server.sh.
inline db::MysqlSettings mariadb() {
    db::MysqlSettings s;
    const char* path = std::getenv("KYD_TEST_MYSQL_INFO");
    // When the variable is unset, default-constructed settings are returned.
    if (!path) return s;
    std::ifstream in(path);
    // The fifth field is read only to consume it and is then discarded.
    std::string socket;
    in >> s.host >> s.port >> s.user >> s.password >> socket;
    return s;
}

}  // namespace kyd::test
