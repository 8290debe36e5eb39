// The json driver: the schema and rows live in an in-memory SQLite database;
// the file holds the whole database as JSON. Every transaction that changed
// something is written out before its COMMIT: the new content goes to a
// temporary file in the same folder, which is flushed to disk and renamed over
// the store, and the folder is flushed too. A crash or kill at any point
// leaves either the previous file or the new one, never a torn file.

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "db/drivers.hpp"
#include "db/sqlite_connection.hpp"

namespace kyd::db {

namespace {

// Written as "format" into every document and checked by load, so a JSON file that lacks this
// exact value is refused instead of being read as a store.
constexpr const char* kFormat = "kyd-json-store";

// Encodes each byte as two lowercase hex digits, high nibble first: byte 0x3A gives "3a", so a
// 5-byte blob becomes 10 characters. Blob values pass through this because JSON strings cannot
// carry raw bytes.
std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses toHex and accepts either letter case. An odd length or a non-hex character throws
// STORE_CORRUPT, which load passes on unchanged. For example, "3A" gives the single byte 58.
std::string fromHex(const std::string& hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw Error("bad hex digit in json store", "STORE_CORRUPT");
    };
    if (hex.size() % 2) throw Error("bad hex length in json store", "STORE_CORRUPT");
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    }
    return out;
}

// Wraps a name taken from the file in double quotes and doubles any quote inside it, so it is
// always read as one identifier: a"b becomes "a""b".
std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Null, integer, double and string map to the matching JSON types. A Blob becomes the object
// {"$hex": ...} so that fromJson can tell it apart from text.
nlohmann::json toJson(const Value& v) {
    return std::visit(
        [](const auto& x) -> nlohmann::json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return nullptr;
            else if constexpr (std::is_same_v<T, Blob>) return {{"$hex", toHex(x.bytes)}};
            else return x;
        },
        v);
}

// Integers are tested before floats, so 42 stays an int64 while 42.0 becomes a double. Anything
// else, such as a boolean, an array or an object without "$hex", is rejected as corrupt.
Value fromJson(const nlohmann::json& j) {
    if (j.is_null()) return nullptr;
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_float()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_object() && j.contains("$hex")) return Blob{fromHex(j["$hex"].get<std::string>())};
    throw Error("unexpected value in json store", "STORE_CORRUPT");
}

// Opens a path only to fsync it. errno is saved before close so that a later error from close
// cannot replace the fsync failure in the message.
void fsyncPath(const std::filesystem::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw Error("cannot open " + p.string() + ": " + std::strerror(errno), "STORE_WRITE");
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) throw Error("cannot flush " + p.string() + ": " + std::strerror(err), "STORE_WRITE");
}

// Holds one SQLite connection behind mutex_. Its beforeCommit hook turns every COMMIT into a full
// rewrite of the file.
class JsonStore : public Database {
public:
    explicit JsonStore(std::filesystem::path path) : path_(std::move(path)) {
        sqlite3* handle = nullptr;
        // SQLite's own locking is switched off (NOMUTEX) because mutex_ already lets only one
        // lease use the handle at a time.
        int rc = sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(handle);
            throw Error("cannot open the in-memory database", "OPEN_FAILED");
        }
        sqlite3_extended_result_codes(handle, 1);
        conn_ = std::make_unique<SqliteConnection>(handle, nullptr);
        // Order matters here: load fills the database first, then foreign keys are enforced for
        // later requests, and only after that is persist hooked to commits.
        load();
        conn_->execRaw("PRAGMA foreign_keys = ON");
        conn_->beforeCommit = [this] { persist(); };
    }

    std::string driver() const override { return "json"; }
    Dialect dialect() const override { return Dialect::Sqlite; }

    // One connection; a lease holds the store for the whole request, so
    // there is exactly one writer (and reader) at a time.
    Lease acquire() override {
        // The lock is taken here and released only by the lease's release callback. A second
        // acquire therefore blocks until the first lease is destroyed.
        mutex_.lock();
        return Lease(conn_.get(), [this](Connection* c) {
            // A transaction the holder left open is rolled back before the lock is released, so
            // the next holder starts outside any transaction.
            if (c->inTransaction()) c->rollback();
            mutex_.unlock();
        });
    }

private:
    // Rebuilds the in-memory database from the file. When no file exists, it writes an empty store
    // document instead and returns.
    void load() {
        std::error_code ec;
        if (path_.has_parent_path()) {
            std::filesystem::create_directories(path_.parent_path(), ec);
            if (ec) {
                throw Error("cannot create the folder " + path_.parent_path().string() + " for the json store: " +
                                ec.message(),
                            "OPEN_FAILED");
            }
        }
        if (!std::filesystem::exists(path_, ec)) {
            // Check now that the folder is writable, so a bad path fails at start.
            persistDocument(nlohmann::json{{"format", kFormat}, {"version", 1}, {"schema", nlohmann::json::array()},
                                           {"tables", nlohmann::json::object()}});
            return;
        }
        std::ifstream in(path_, std::ios::binary);
        if (!in) throw Error("cannot read the json store " + path_.string(), "OPEN_FAILED");
        nlohmann::json doc;
        try {
            doc = nlohmann::json::parse(in);
        } catch (const std::exception& e) {
            throw Error("the json store " + path_.string() + " is not valid JSON: " + e.what(), "STORE_CORRUPT");
        }
        // value() yields "" when "format" is absent, so a missing key and a wrong value are both
        // refused.
        if (!doc.is_object() || doc.value("format", "") != kFormat) {
            throw Error("the file " + path_.string() + " is not a KYD json store", "STORE_CORRUPT");
        }
        // Foreign keys are off while rows are put back, so a child table may be filled before its
        // parent. The single BEGIN/COMMIT makes the restore all or nothing.
        conn_->execRaw("PRAGMA foreign_keys = OFF");
        conn_->execRaw("BEGIN");
        try {
            // Tables first, then their rows, then indexes and triggers, so
            // that triggers do not fire while the rows are put back.
            // Each schema entry must be one CREATE statement (prepare refuses
            // a second statement), so a store cannot run other SQL on load.
            auto create = [this](const std::string& sql) {
                // A case-insensitive check of the first seven characters: "create table ..."
                // passes, while " CREATE" with a leading space or "DROP ..." throws.
                if (sql.size() < 7 || strncasecmp(sql.c_str(), "CREATE ", 7) != 0) {
                    throw Error("the json store holds a schema entry that is not a CREATE statement",
                                "STORE_CORRUPT");
                }
                conn_->prepare(sql)->run();
            };
            // Every schema entry whose type is not "table" is kept here and created only after all
            // rows are in.
            std::vector<std::string> later;
            for (const auto& entry : doc.at("schema")) {
                const std::string type = entry.at("type").get<std::string>();
                const std::string sql = entry.at("sql").get<std::string>();
                if (type == "table") create(sql);
                else later.push_back(sql);
            }
            // Each table entry lists column names and rows whose values are in that order. One
            // INSERT is prepared per table and rerun for each row: columns ["id","name"] give
            // INSERT INTO "t" ("id", "name") VALUES (?, ?).
            for (const auto& [table, content] : doc.at("tables").items()) {
                const auto& columns = content.at("columns");
                // A table saved with no columns is skipped and gets no rows.
                if (columns.empty()) continue;
                std::string sql = "INSERT INTO " + quoteIdent(table) + " (";
                std::string marks;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    sql += (i ? ", " : "") + quoteIdent(columns[i].get<std::string>());
                    marks += i ? ", ?" : "?";
                }
                sql += ") VALUES (" + marks + ")";
                auto stmt = conn_->prepare(sql);
                for (const auto& row : content.at("rows")) {
                    Params params;
                    for (const auto& v : row) params.push_back(fromJson(v));
                    stmt->run(params);
                }
            }
            for (const auto& sql : later) create(sql);
            conn_->execRaw("COMMIT");
        } catch (const Error&) {
            conn_->rollback();
            throw;
        } catch (const std::exception& e) {
            conn_->rollback();
            throw Error("the json store " + path_.string() + " is damaged: " + e.what(), "STORE_CORRUPT");
        }
    }

    // Produces a document in the shape load reads: schema entries in creation order (sqlite_master
    // rowid) and the full content of every table.
    nlohmann::json snapshot() {
        nlohmann::json schema = nlohmann::json::array();
        nlohmann::json tables = nlohmann::json::object();
        // Entries whose sql is null and SQLite's internal objects (names starting with "sqlite_")
        // are left out. The ESCAPE makes "_" literal rather than a one-character wildcard.
        Result objects = conn_->run(
            "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
            "ESCAPE '\\' ORDER BY rowid");
        std::vector<std::string> names;
        for (const Row& row : objects.rows) {
            schema.push_back({{"type", row.text("type")}, {"name", row.text("name")}, {"sql", row.text("sql")}});
            if (row.text("type") == "table") names.push_back(row.text("name"));
        }
        // sqlite_sequence is not in the schema, since SQLite creates it itself, but its rows are
        // saved so that AUTOINCREMENT counters survive a reload. Because it comes last in names,
        // load refills it after the tables that recreate it.
        if (!conn_->run("SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'").rows.empty()) {
            names.push_back("sqlite_sequence");
        }
        for (const auto& name : names) {
            Result r = conn_->run("SELECT * FROM " + quoteIdent(name));
            nlohmann::json rows = nlohmann::json::array();
            for (const Row& row : r.rows) {
                nlohmann::json values = nlohmann::json::array();
                for (std::size_t i = 0; i < row.size(); ++i) values.push_back(toJson(row.at(i)));
                rows.push_back(std::move(values));
            }
            // Column names are taken from this result, so each saved row's values line up with the
            // names load will insert into.
            tables[name] = {{"columns", *r.columns}, {"rows", std::move(rows)}};
        }
        return {{"format", kFormat}, {"version", 1}, {"schema", std::move(schema)}, {"tables", std::move(tables)}};
    }

    void persist() { persistDocument(snapshot()); }

    // Writes path + ".tmp" with mode 0600. Writes interrupted by a signal are retried, and partial
    // writes continue from the count already written. The data is fsynced before the rename.
    void persistDocument(const nlohmann::json& doc) {
        const std::string text = doc.dump();
        std::filesystem::path tmp = path_;
        tmp += ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw Error("cannot write the json store " + tmp.string() + ": " + std::strerror(errno), "STORE_WRITE");
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                int err = errno;
                ::close(fd);
                throw Error("cannot write the json store: " + std::string(std::strerror(err)), "STORE_WRITE");
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) {
            int err = errno;
            ::close(fd);
            throw Error("cannot flush the json store: " + std::string(std::strerror(err)), "STORE_WRITE");
        }
        ::close(fd);
        // rename replaces the target in one step, so the path holds either the old content or the
        // new.
        if (::rename(tmp.c_str(), path_.c_str()) != 0) {
            throw Error("cannot replace the json store: " + std::string(std::strerror(errno)), "STORE_WRITE");
        }
        // The folder is flushed too, so that the renamed directory entry itself reaches disk. A
        // bare file name has no parent path, so its folder is the current directory.
        fsyncPath(path_.has_parent_path() ? path_.parent_path() : std::filesystem::path("."), O_RDONLY | O_DIRECTORY);
    }

    std::filesystem::path path_;
    std::unique_ptr<SqliteConnection> conn_;
    std::mutex mutex_;
};

}  // namespace

// An empty path is rejected as a configuration error before any file or folder is touched.
std::unique_ptr<Database> openJsonStore(const std::string& path) {
    if (path.empty()) throw Error("no json store path configured", "CONFIG");
    return std::make_unique<JsonStore>(path);
}

}  // namespace kyd::db
