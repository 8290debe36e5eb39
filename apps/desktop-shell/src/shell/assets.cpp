/*
 * Serves the embedded web UI by matching a request path to an entry of the sorted asset table.
 * Each entry's Brotli data is decompressed into a string on demand. findAsset is a binary search,
 * so it needs entries sorted by byte-wise path order. resolveAsset adds fallbacks that end at
 * "/index.html", so any unmatched path still loads the main page. percentDecode and
 * mimeTypeForPath are pure helpers for the request path and the entry's path.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "platform/text.hpp"

namespace kyd::shell {

const AssetEntry* findAsset(const AssetTable& table, std::string_view path) {
    const AssetEntry* end = table.entries + table.count;
    // std::string_view compares byte by byte, so a table sorted in any other order makes lookups
    // miss.
    const AssetEntry* it = std::lower_bound(table.entries, end, path, [](const AssetEntry& e, std::string_view p) {
        return std::string_view(e.path) < p;
    });
    if (it != end && std::string_view(it->path) == path) return it;
    return nullptr;
}

const AssetEntry* resolveAsset(const AssetTable& table, std::string_view rawPath) {
    std::string path = rawPath.empty() ? std::string("/") : std::string(rawPath);
    if (const AssetEntry* e = findAsset(table, path)) return e;
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The root skips the two extra tries, since "/.html" and "//index.html" are not real paths.
    if (base != "/") {
        if (const AssetEntry* e = findAsset(table, base + ".html")) return e;
        if (const AssetEntry* e = findAsset(table, base + "/index.html")) return e;
    }
    // Null only when the table has no "/index.html".
    return findAsset(table, "/index.html");
}

std::string percentDecode(std::string_view path) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        // One malformed escape makes the whole input come back undecoded, even after valid ones:
        // "%41%zz" stays "%41%zz" rather than "A%zz".
        if (i + 2 >= path.size() || hex(path[i + 1]) < 0 || hex(path[i + 2]) < 0) return std::string(path);
        // Any byte can result, so "%2F" yields '/' and "%00" yields a NUL byte.
        out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
        i += 2;
    }
    return out;
}

std::string mimeTypeForPath(std::string_view path) {
    size_t slash = path.rfind('/');
    // The extension is taken from the last segment only, so "/a.b/c" has none.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Lower-cased first, so "/LOGO.PNG" maps to image/png.
    std::string ext = platform::asciiLower(name.substr(dot + 1));
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
        {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},     {"png", "image/png"},          {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
        {"avif", "image/avif"},       {"ico", "image/x-icon"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
        {"txt", "text/plain"},        {"xml", "application/xml"},    {"pdf", "application/pdf"},
        {"wasm", "application/wasm"}, {"csv", "text/csv"},
    };
    for (const auto& [e, type] : types) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

std::optional<std::string> assetContent(const AssetTable& table, const AssetEntry& entry) {
    std::string out(entry.rawSize, '\0');
    size_t decoded = out.size();
    // An empty entry skips the decoder and returns an empty string.
    if (entry.rawSize == 0) return out;
    BrotliDecoderResult r = BrotliDecoderDecompress(entry.size, table.blob + entry.offset, &decoded,
                                                    reinterpret_cast<uint8_t*>(out.data()));
    // The output must fill exactly rawSize bytes; a shorter result counts as corrupt.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.rawSize) return std::nullopt;
    return out;
}

}  // namespace kyd::shell
