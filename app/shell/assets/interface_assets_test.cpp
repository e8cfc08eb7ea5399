/*
 * Tests the way from a compressed table to the answer for a path, with its policy. The fixture
 * builds a small table in memory, compressing and hashing real bytes, so that lookups and answers
 * can be compared with the originals. Separate tests feed in broken streams, an empty table and
 * policies of different shapes. The last one checks the table built into the program, using the
 * same lookup and request functions.
 */
#include "app/shell/assets/interface_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/shell/assets/asset_request.hpp"
#include "app/shell/assets/content_security_policy.hpp"
#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"

namespace vorn {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost";

std::string compress(std::string_view bytes) {
    // The encoder takes the buffer's capacity through `size` and leaves the compressed length
    // there, to which the string is then cut.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The quotes belong to the source as it stands in a policy, and the hash is taken over the
// uncompressed bytes.
std::string hash_source(std::string_view bytes) {
    return "'sha256-" + base64::encode(sha256(bytes)) + "'";
}

// A small table shaped like the real one: a page, its script and stylesheet,
// a font, and a page of its own under a folder.
class AssetTable : public ::testing::Test {
protected:
    // The entries must be added in ascending key order, because find searches them by halves; a
    // new one belongs at its sorted place, not at the end.
    AssetTable() {
        add("/about/index.html", "text/html; charset=utf-8", "<p>about</p>");
        add("/assets/index-A1.css", "text/css; charset=utf-8", "body{margin:0}");
        add("/assets/index-B2.js", "text/javascript; charset=utf-8", kScript);
        add("/assets/mono-latin-400-normal-x-y_z123.woff2", "font/woff2", font());
        add("/index.html", "text/html; charset=utf-8", kPage);
        m_script_hash = hash_source(kScript);
        // The hash entry holds a view into m_script_hash, so that string must be set before this
        // line and left alone afterwards.
        m_global.push_back({SecurityHashKind::script, m_script_hash});
        // The page is listed with no hashes of its own, so its result equals that of a key that is
        // not listed.
        m_pages.push_back({"/index.html", {}});
    }

    // The table holds views into the fixture's vectors and is valid as long as the fixture is.
    InterfaceAssets table() const { return {m_entries, m_global, m_pages}; }

    static std::string font() {
        // At 100000 bytes the font needs 25 rounds of the 4096-byte decoding window, so the loop
        // is tested beyond its first pass. The values run from 0 to 250 (0, 138, ...), and the
        // largest product, 99999 * 7919, still fits in a 32-bit int.
        std::string bytes;
        for (int i = 0; i < 100000; ++i) {
            bytes.push_back(static_cast<char>((i * 7919) % 251));
        }
        return bytes;
    }

    static constexpr std::string_view kScript = "console.log('vorn');\n";
    static constexpr std::string_view kPage =
        "<!doctype html><script type=\"module\" crossorigin "
        "src=\"/assets/index-B2.js\"></script><div id=\"app\"></div>";
    std::string m_script_hash;

private:
    void add(std::string_view key, std::string_view type, std::string_view bytes) {
        m_stored.push_back(compress(bytes));
        m_entries.push_back({key, type, m_stored.back()});
    }

    // A deque, because adding at its end leaves the earlier strings where they are. In a vector
    // they could move, and the views that m_entries keeps into them would dangle.
    std::deque<std::string> m_stored;
    std::vector<AssetEntry> m_entries;
    std::vector<SecurityHash> m_global;
    std::vector<PageSecurityHashes> m_pages;
};

TEST_F(AssetTable, LooksUpExactKeysAndDecompressesEveryTime) {
    InterfaceAssets assets = table();
    EXPECT_EQ(assets.lookup_asset("/index.html"), std::string(kPage));
    // Keys match exactly: a different case or a missing leading slash finds nothing. The fallback
    // to the page belongs to answer_asset_request, not to this lookup.
    EXPECT_EQ(assets.lookup_asset("/Index.html"), std::nullopt);
    EXPECT_EQ(assets.lookup_asset("index.html"), std::nullopt);
    EXPECT_EQ(assets.lookup_asset("/zzz"), std::nullopt);
    const std::string key = "/assets/mono-latin-400-normal-x-y_z123.woff2";
    auto first = assets.lookup_asset(key);
    auto second = assets.lookup_asset(key);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, font());
    EXPECT_EQ(*first, *second);
    // Different addresses while both strings are alive show that the second call made its own
    // copy.
    EXPECT_NE(first->data(), second->data());
    EXPECT_EQ(assets.list_assets().size(), 5u);
}

TEST_F(AssetTable, SecurityHashesAreTheGlobalOnesThenThePagesOwn) {
    InterfaceAssets assets = table();
    // The first key is listed without hashes, the second is an entry but not listed, and the third
    // is in neither table; the global hash comes back for each.
    for (std::string_view key : {"/index.html", "/about/index.html", "/nothing"}) {
        auto hashes = assets.security_hashes_for(key);
        ASSERT_EQ(hashes.size(), 1u) << key;
        EXPECT_EQ(hashes[0].kind, SecurityHashKind::script);
        EXPECT_EQ(hashes[0].source, m_script_hash);
    }
}

TEST_F(AssetTable, TheRootEmptyAndUnknownPathsAnswerWithThePageAndItsPolicy) {
    InterfaceAssets assets = table();
    // kPolicy has no script-src, so the new one goes last with 'self' and the hash. Its style-src
    // stays as configured because the table has no style hash.
    const std::string expected_policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src ipc: http://ipc.localhost; script-src 'self' " +
        m_script_hash;
    // "/index" finds the page as its second candidate, "/index.html". "/about/" does not reach the
    // about page: its third candidate is "/about//index.html", with two slashes, so the last one
    // answers.
    for (std::string_view path : {"/", "", "/index.html", "/no/such/file.js",
                                  "/assets/INDEX-A1.css", "/index", "/assets/", "/about/"}) {
        auto response = answer_asset_request(assets, path, kPolicy);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->key, "/index.html") << path;
        EXPECT_EQ(response->body, kPage);
        EXPECT_EQ(response->content_type, "text/html; charset=utf-8");
        EXPECT_EQ(response->content_security_policy, expected_policy) << path;
    }
}

TEST_F(AssetTable, AFolderOrAPathWithoutItsExtensionFindsItsPage) {
    InterfaceAssets assets = table();
    // "/about" and "about" lead to the same keys and match on the third, "/about/index.html";
    // "/about/index" matches on the second, by adding ".html".
    for (std::string_view path : {"/about", "about", "/about/index"}) {
        auto response = answer_asset_request(assets, path, kPolicy);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->key, "/about/index.html") << path;
        ASSERT_TRUE(response->content_security_policy);
    }
}

TEST_F(AssetTable, OtherAssetsHaveNoPolicy) {
    InterfaceAssets assets = table();
    auto css = answer_asset_request(assets, "/assets/index-A1.css", kPolicy);
    ASSERT_TRUE(css);
    EXPECT_EQ(css->body, "body{margin:0}");
    EXPECT_EQ(css->content_type, "text/css; charset=utf-8");
    EXPECT_EQ(css->content_security_policy, std::nullopt);
    auto js = answer_asset_request(assets, "/assets/index-B2.js", kPolicy);
    ASSERT_TRUE(js);
    EXPECT_EQ(js->content_security_policy, std::nullopt);
}

TEST(AssetRequest, WithoutAPageEveryUnknownPathFails) {
    // With no entries even the final "/index.html" is missing. The message carries the path
    // without its leading slash.
    InterfaceAssets empty{{}, {}, {}};
    auto response = answer_asset_request(empty, "/x/y", kPolicy);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "asset not found: x/y");
}

TEST(AssetRequest, ACorruptStreamIsNoAsset) {
    const std::string garbage = "\xff\xff\xff\xff not brotli";
    // Starting from a valid stream, removing its last byte leaves the decoder asking for input,
    // and adding one leaves a byte over after success. Both must read as nothing, like the
    // garbage.
    const std::string whole = compress("<p>x</p>");
    const std::string cut = whole.substr(0, whole.size() - 1);
    const std::string trailing = whole + "x";
    for (const std::string* stored : {&garbage, &cut, &trailing}) {
        AssetEntry entry{"/index.html", "text/html", *stored};
        // A span over the single local entry; the entry and the string it views outlive the table
        // within the round.
        InterfaceAssets assets{{&entry, 1}, {}, {}};
        EXPECT_EQ(assets.lookup_asset("/index.html"), std::nullopt);
    }
}

TEST(ContentSecurityPolicy, AddsHashesToTheirDirectives) {
    const SecurityHash script{SecurityHashKind::script, "'sha256-AAA='"};
    const SecurityHash style{SecurityHashKind::style, "'sha256-BBB='"};
    struct Case {
        std::string_view policy;
        std::vector<SecurityHash> hashes;
        std::string_view expected;
    };
    // In the third case the double space and the trailing ";" vanish. In the fourth, 'self' is
    // added after the configured blob: and before the hash. In the fifth, style-src keeps its
    // place although scripts are handled first, and the new script-src follows it.
    const Case cases[] = {
        {"default-src 'self'", {}, "default-src 'self'"},
        {"default-src 'self'", {script}, "default-src 'self'; script-src 'self' 'sha256-AAA='"},
        {"script-src 'self' blob:;  img-src data: ;",
         {script},
         "script-src 'self' blob: 'sha256-AAA='; img-src data:"},
        {"script-src blob:", {script}, "script-src blob: 'self' 'sha256-AAA='"},
        {"style-src 'self' 'unsafe-inline'",
         {script, style},
         "style-src 'self' 'unsafe-inline' 'sha256-BBB='; script-src 'self' 'sha256-AAA='"},
        {"", {style}, "style-src 'self' 'sha256-BBB='"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(complete_content_security_policy(c.policy, c.hashes), c.expected) << c.policy;
    }
}

// The table the program embeds: whatever was built, its pages' policies let
// exactly the scripts they load run, and every stream decodes.
TEST(EmbeddedAssets, EveryEntryDecodesAndThePageScriptsAreHashed) {
    const InterfaceAssets& assets = embedded_interface_assets();
    ASSERT_FALSE(assets.list_assets().empty());
    std::string previous;
    for (const AssetEntry& entry : assets.list_assets()) {
        // Strictly ascending keys are what the binary search relies on; the comparison rejects
        // duplicates too, and an empty first key.
        EXPECT_LT(previous, entry.key);
        previous = std::string(entry.key);
        EXPECT_TRUE(entry.key.starts_with("/"));
        EXPECT_TRUE(assets.lookup_asset(entry.key)) << entry.key;
    }
    auto page = answer_asset_request(assets, "/", kPolicy);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->content_security_policy);
    std::size_t at = 0;
    int scripts = 0;
    while ((at = page->body.find(" src=\"", at)) != std::string::npos) {
        // Skips the six characters of the match, so the key runs from here to the closing quote.
        at += 6;
        std::string src = page->body.substr(at, page->body.find('"', at) - at);
        // Looked up by its exact key, so a script missing from the table fails here instead of
        // being answered with the page.
        auto script = assets.lookup_asset(src);
        ASSERT_TRUE(script) << src;
        EXPECT_NE(page->content_security_policy->find(hash_source(*script)), std::string::npos);
        ++scripts;
    }
    // Without this, a page in which the search finds no script would pass with nothing checked.
    EXPECT_GE(scripts, 1);
}

}  // namespace
}  // namespace vorn
