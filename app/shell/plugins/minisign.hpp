// Checking minisign signatures (Ed25519 through libsodium), the form in which
// every downloaded update is signed. Nothing downloaded is used before its
// signature and the signed trusted comment have been checked against the
// configured public key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The text of a minisign public-key file: an untrusted comment line, then the
// key line.
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);

// The text of a minisign signature file, checked against `data`: the key ids
// match, the signature over the data (prehashed "ED" or legacy "Ed") holds,
// and the global signature over the signature and the trusted comment holds.
// The trusted comment's text on success.
Result<std::string, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_file_text,
                                                 std::string_view data);

}  // namespace vorn
