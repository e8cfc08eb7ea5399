// A reader for PEM text (RFC 7468): the labelled base64 blocks of
// certificate and key files, in file order.
//
// Text outside the blocks is ignored, as the format allows. A block that
// never ends, ends with another label or holds bad base64 makes the whole
// text malformed, so a damaged file is never taken for a shorter, valid one.
// The decoded bytes are kept in wiped buffers, since key blocks are secrets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"

namespace vorn {

struct PemBlock {
    std::string label;   // e.g. "CERTIFICATE", "PRIVATE KEY"
    SecretBuffer bytes;  // the decoded DER bytes
    bool has_headers{};  // RFC 1421 headers, as a legacy encrypted key carries
};

enum class PemError {
    Malformed,
};

Result<std::vector<PemBlock>, PemError> read_pem_blocks(std::string_view text);

}  // namespace vorn
