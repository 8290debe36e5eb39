#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/assets.hpp"

using namespace kyd::shell;

namespace {

std::string fixture(const std::string& rel) {
    // The file is read in binary mode so the comparison is byte for byte.
    std::ifstream in(std::string(KYD_TESTPAGE_DIR) + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string served(const std::string& requestPath) {
    const AssetTable& t = embeddedAssets();
    const AssetEntry* e = resolveAsset(t, requestPath);
    if (e == nullptr) return "<none>";
    return std::string(e->path);
}

}  // namespace

TEST(Assets, TableHoldsEveryFileSortedAndDecompressesExactly) {
    const AssetTable& t = embeddedAssets();
    ASSERT_EQ(t.count, 4u);
    // Each path must be strictly less than the next one, which proves both sorted order and no
    // duplicates.
    for (size_t i = 1; i < t.count; ++i) EXPECT_LT(std::string(t.entries[i - 1].path), t.entries[i].path);
    for (const char* p : {"/index.html", "/about.html", "/docs/index.html", "/desktop/updates/latest.json"}) {
        const AssetEntry* e = findAsset(t, p);
        ASSERT_NE(e, nullptr) << p;
        // The stored size may exceed the raw size by at most 15 bytes.
        EXPECT_LT(e->size, e->rawSize + 16) << p;
        EXPECT_EQ(assetContent(t, *e), fixture(p)) << p;
    }
}

TEST(Assets, FallbackOrder) {
    // Examples: "/about" gives "/about.html" and "/docs" gives "/docs/index.html". Unknown routes,
    // even under an existing folder such as /desktop/updates, fall back to "/index.html".
    struct Case { const char* request; const char* entry; } cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/desktop/updates/latest.json", "/desktop/updates/latest.json"},
        {"/reports/trial-balance", "/index.html"},
        {"/desktop/updates/missing.json", "/index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(served(c.request), c.entry) << c.request;
}

TEST(Assets, MimeTypesByExtension) {
    // Extensions match in any case (".CSS"). A trailing slash or an unknown extension gives
    // application/octet-stream.
    struct Case { const char* path; const char* mime; } cases[] = {
        {"/index.html", "text/html"},       {"/assets/index-x.js", "text/javascript"},
        {"/assets/a.CSS", "text/css"},      {"/branding.json", "application/json"},
        {"/favicon.svg", "image/svg+xml"},  {"/logo.png", "image/png"},
        {"/shot-01.jpg", "image/jpeg"},     {"/font.woff2", "font/woff2"},
        {"/downloads/", "application/octet-stream"}, {"/x.unknown", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeTypeForPath(c.path), c.mime) << c.path;
}

TEST(Assets, PercentDecoding) {
    EXPECT_EQ(percentDecode("/a%20b.html"), "/a b.html");
    // An incomplete escape is kept literally instead of failing.
    EXPECT_EQ(percentDecode("/bad%2"), "/bad%2");
}
