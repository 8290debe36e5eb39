/*
 * Holds the typed column readers of a result row, the transaction guard that rolls back unless
 * committed, and the splitter that breaks an SQL script into statements. Row readers look a column
 * up by name and convert between the stored variant kinds. splitStatements drops comments and
 * keeps quoted text intact while cutting at semicolons.
 */
#include "db/database.hpp"

#include <charconv>

namespace kyd::db {

const Value& Row::at(std::string_view column) const {
    // Linear search by name; the first matching column wins, and an unknown name throws.
    for (std::size_t i = 0; i < columns_->size(); ++i) {
        if ((*columns_)[i] == column) return values_[i];
    }
    throw Error("no column " + std::string(column) + " in result");
}

bool Row::isNull(std::string_view column) const {
    return std::holds_alternative<std::nullptr_t>(at(column));
}

std::int64_t Row::i64(std::string_view column) const {
    const Value& v = at(column);
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    // Doubles are truncated toward zero. Strings convert only when they are entirely digits with
    // an optional leading minus. Null reads as 0.
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<std::string>(&v)) {
        std::int64_t out = 0;
        auto [ptr, ec] = std::from_chars(p->data(), p->data() + p->size(), out);
        if (ec == std::errc() && ptr == p->data() + p->size()) return out;
    }
    if (std::holds_alternative<std::nullptr_t>(v)) return 0;
    throw Error("column " + std::string(column) + " is not an integer");
}

double Row::f64(std::string_view column) const {
    const Value& v = at(column);
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    // std::stod throws on text that does not start with a number; null and blobs read as 0.
    if (auto p = std::get_if<std::string>(&v)) return std::stod(*p);
    return 0;
}

std::string Row::text(std::string_view column) const {
    const Value& v = at(column);
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<Blob>(&v)) return p->bytes;
    return {};
}

std::optional<std::int64_t> Row::optI64(std::string_view column) const {
    if (isNull(column)) return std::nullopt;
    return i64(column);
}

std::optional<std::string> Row::optText(std::string_view column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            // A destructor must not throw, so rollback errors are swallowed. A transaction left
            // uncommitted, by an early return or by an exception, is rolled back here.
            conn_.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    // done_ is set only after commit succeeds, so a failed commit still rolls back in the
    // destructor.
    conn_.commit();
    done_ = true;
}

std::vector<std::string> splitStatements(const std::string& script) {
    std::vector<std::string> out;
    std::string current;
    const std::size_t n = script.size();
    auto flush = [&] {
        std::size_t b = current.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            std::size_t e = current.find_last_not_of(" \t\r\n");
            out.push_back(current.substr(b, e - b + 1));
        }
        current.clear();
    };
    for (std::size_t i = 0; i < n; ++i) {
        char c = script[i];
        if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            while (i < n && script[i] != '\n') ++i;
            current += '\n';
            continue;
        }
        if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(script[i] == '*' && script[i + 1] == '/')) ++i;
            ++i;
            current += ' ';
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            current += c;
            for (++i; i < n; ++i) {
                current += script[i];
                // A backslash escapes the next character inside single and double quotes but not
                // inside backticks. A doubled quote character stays inside the string.
                if (script[i] == '\\' && c != '`' && i + 1 < n) {
                    current += script[++i];
                    continue;
                }
                if (script[i] == c) {
                    if (i + 1 < n && script[i + 1] == c) {
                        current += script[++i];
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (c == ';') {
            flush();
            continue;
        }
        current += c;
    }
    flush();
    return out;
}

}  // namespace kyd::db
