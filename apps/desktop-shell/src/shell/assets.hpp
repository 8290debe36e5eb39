#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyd::shell {

// One file of the built web UI: its URL path and where its Brotli-compressed
// bytes sit in the blob.
struct AssetEntry {
    const char* path;  // "/index.html", "/assets/index-abc.js", ...
    std::uint32_t offset;
    std::uint32_t size;      // compressed size
    std::uint32_t rawSize;   // size once decompressed
};

// The asset table embedded at build time; entries sorted by path.
struct AssetTable {
    const AssetEntry* entries;
    std::size_t count;
    const unsigned char* blob;
};

// Defined by the generated asset file linked into each executable.
const AssetTable& embeddedAssets();

const AssetEntry* findAsset(const AssetTable& table, std::string_view path);

// The entry that answers a request path: the path itself, then path +
// ".html", then path + "/index.html", then "/index.html".
const AssetEntry* resolveAsset(const AssetTable& table, std::string_view path);

// Decoded %XX escapes; the path as given when an escape is malformed.
std::string percentDecode(std::string_view path);

// MIME type by file extension.
std::string mimeTypeForPath(std::string_view path);

// Decompressed content; absent when the data is corrupt.
std::optional<std::string> assetContent(const AssetTable& table, const AssetEntry& entry);

}  // namespace kyd::shell
