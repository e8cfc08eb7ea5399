/*
 * Reads minisign key and signature files and checks data against them with libsodium. Both
 * functions split the text with lines_of(), check the line layout and then the decoded sizes, and
 * only then read bytes at fixed offsets. verify_minisign() takes the key that
 * parse_minisign_public_key() produced, checks the signature over the data, and then the global
 * signature that ties the trusted comment to it. The comment is returned only after both hold, and
 * each failure carries a sentence as its error.
 */
#include "app/shell/plugins/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/base64.hpp"

namespace vorn {

namespace {

// Only the prefix is compared; the text after it is never read, since no signature covers it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The blank at the end belongs to the prefix, so the comment that is signed and returned begins
// right after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure. The
    // static keeps the first outcome for the whole run, a failure included.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a small text file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
    // line break adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() < 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
        return fail(std::string("the update public key is not a minisign public key"));
    }
    const auto bytes = base64::decode(lines[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested before the bytes
    // are indexed.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail(std::string("the update public key is not a minisign public key"));
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<std::string, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_file_text,
                                                 std::string_view data) {
    if (!sodium_ready()) {
        return fail(std::string("signature checking is unavailable"));
    }
    const auto lines = lines_of(signature_file_text);
    // The count comes first, so lines[2] and the lines[3] read below exist.
    if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        return fail(std::string("the update signature is not a minisign signature"));
    }
    const auto signature = base64::decode(lines[1]);
    const auto global = base64::decode(lines[3]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a bare
    // 64.
    if (!signature || signature->size() != 74 || !global || global->size() != 64) {
        return fail(std::string("the update signature is not a minisign signature"));
    }
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !legacy) {
        return fail(std::string("the update signature uses an unknown algorithm"));
    }
    // A matching id proves nothing by itself; it lets a wrong key be reported apart from changed
    // data.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
        return fail(std::string("the update was signed with another key"));
    }
    const unsigned char* sig = signature->data() + 10;
    int verified = -1;
    if (prehashed) {
        // The digest must be the full 64 bytes of unkeyed BLAKE2b, because that is the message a
        // prehashed signature covers.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(
            sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data());
    }
    if (verified != 0) {
        return fail(std::string("the update's signature does not match"));
    }
    const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 signature bytes followed by the comment without prefix or
    // line end, so a comment from another signature does not fit.
    std::vector<unsigned char> signed_comment(sig, sig + 64);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        return fail(std::string("the update's trusted comment does not match its signature"));
    }
    // Copied, because the view refers to the caller's text.
    return std::string(trusted);
}

}  // namespace vorn
