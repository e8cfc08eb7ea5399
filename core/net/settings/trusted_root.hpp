// A root certificate the user trusts for one server, as the profile keeps it:
// the DER bytes in standard padded base64 and their SHA-256 fingerprint.
//
// Reading accepts any texts; whether they decode and match is checked only
// when the roots are used (decode_trusted_roots).
#pragma once

#include <string>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vorn {

struct TrustedRoot {
    std::string der;
    std::string sha256;

    bool operator==(const TrustedRoot&) const = default;
};

// An object (keys der, sha256) or an array of at most those two texts.
json::ReadStatus read_trusted_root(const json::Value& value, json::Reader& reader,
                                   TrustedRoot& out);

// An object with the keys der then sha256.
void write_trusted_root(json::Writer& writer, const TrustedRoot& root);

inline json::ReadStatus read_json(const json::Value& value, json::Reader& reader,
                                  TrustedRoot& out) {
    return read_trusted_root(value, reader, out);
}
inline void write_json(json::Writer& writer, const TrustedRoot& root) {
    write_trusted_root(writer, root);
}

}  // namespace vorn
