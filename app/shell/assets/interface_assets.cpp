/*
 * Looks up embedded files and page hashes by binary search and decompresses a file each time it is
 * asked for. One search template serves both the entries and the pages, and both tables must
 * therefore be sorted by key. No result is cached, so the calls share nothing but the read-only
 * tables.
 */
#include "app/shell/assets/interface_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace vorn {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes through a 4 KiB window into a buffer that starts at the stored size
// and grows as needed; a stream that is cut short, malformed or followed by
// extra bytes reads as nothing.
std::optional<std::string> decompress(std::string_view stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(stored.size());
    auto next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::size_t available_in = stored.size();
    std::array<std::uint8_t, 4096> window{};
    for (;;) {
        // The output window starts over each round, while next_in and available_in carry on where
        // the decoder stopped.
        std::uint8_t* next_out = window.data();
        std::size_t available_out = window.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the last bytes arrive together with the
        // success.
        out.append(reinterpret_cast<const char*>(window.data()), window.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) {
                return std::nullopt;
            }
            return out;
        }
        // The decoder was given the whole stream at once, so a request for more input means that
        // it was cut short.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            return std::nullopt;
        }
    }
}

template <class T>
const T* find_by_key(std::span<const T> sorted, std::string_view key) {
    // lower_bound yields the first key not less than the one sought, which may be a different key;
    // hence the comparison below.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [](const T& item, std::string_view k) { return item.key < k; });
    if (it == sorted.end() || it->key != key) {
        return nullptr;
    }
    return &*it;
}

}  // namespace

const AssetEntry* InterfaceAssets::find(std::string_view key) const {
    return find_by_key(m_entries, key);
}

std::optional<std::string> InterfaceAssets::lookup_asset(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decompress(entry->stored);
}

std::vector<SecurityHash> InterfaceAssets::security_hashes_for(std::string_view key) const {
    // Copied first, so a key without a page of its own still gets the global hashes.
    std::vector<SecurityHash> hashes(m_global_hashes.begin(), m_global_hashes.end());
    if (const PageSecurityHashes* page = find_by_key(m_pages, key)) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

}  // namespace vorn
