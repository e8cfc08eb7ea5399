// The interface files built into the program: every file of the built page,
// stored as one brotli stream each, with the content security hashes the page
// needs so its script may run.
//
// The table is generated at build time from the interface's build output and
// never changes at run time; it is read-only and shared by every request.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class SecurityHashKind { script, style };

// A source of a script-src or style-src directive: "'sha256-<base64>'" of the
// file's uncompressed bytes.
struct SecurityHash {
    SecurityHashKind kind;
    std::string_view source;
};

struct AssetEntry {
    std::string_view key;           // the URL path, "/index.html"
    std::string_view content_type;  // "text/html; charset=utf-8", "font/woff2", ...
    std::string_view stored;        // one brotli stream
};

// The hashes one page adds to the global ones.
struct PageSecurityHashes {
    std::string_view key;
    std::span<const SecurityHash> hashes;
};

class InterfaceAssets {
public:
    // `entries` and `pages` sorted by key; all views must outlive the table
    // (the generated table is static).
    constexpr InterfaceAssets(std::span<const AssetEntry> entries,
                              std::span<const SecurityHash> global_hashes,
                              std::span<const PageSecurityHashes> pages)
        : m_entries(entries), m_global_hashes(global_hashes), m_pages(pages) {}

    // The entry with exactly this key, still compressed.
    const AssetEntry* find(std::string_view key) const;

    // The uncompressed bytes of the entry with exactly this key; nothing when
    // there is no such entry (or its stream does not decode). Every call
    // decompresses again.
    std::optional<std::string> lookup_asset(std::string_view key) const;

    std::span<const AssetEntry> list_assets() const { return m_entries; }

    // The global hashes, then those listed for `key`.
    std::vector<SecurityHash> security_hashes_for(std::string_view key) const;

private:
    std::span<const AssetEntry> m_entries;
    std::span<const SecurityHash> m_global_hashes;
    std::span<const PageSecurityHashes> m_pages;
};

// The table built from the interface's build output (or the stand-in page
// when the interface was not built).
const InterfaceAssets& embedded_interface_assets();

}  // namespace vorn
