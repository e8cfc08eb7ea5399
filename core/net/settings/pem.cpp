// Line-based PEM reading. Base64 lines are joined without their white space
// and decoded strictly, so each block has exactly one spelling of its bytes.
#include "core/net/settings/pem.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/base/base64.hpp"

namespace vorn {
namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_end(std::string_view line) {
    while (!line.empty() && is_blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// The label of a "-----BEGIN label-----" or "-----END label-----" line.
std::optional<std::string_view> boundary_label(std::string_view line, std::string_view prefix) {
    line = trim_end(line);
    if (line.size() < prefix.size() + kDashes.size() || !line.starts_with(prefix) ||
        !line.ends_with(kDashes)) {
        return std::nullopt;
    }
    return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// Cuts the next line (without its LF) off the front of `text`.
std::string_view next_line(std::string_view& text) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Wipes the joined base64 text and the decoded bytes whatever happens.
class BlockBody {
public:
    BlockBody() = default;
    BlockBody(const BlockBody&) = delete;
    BlockBody& operator=(const BlockBody&) = delete;
    ~BlockBody() { wipe_string(m_base64); }

    void add_line(std::string_view line) {
        for (char c : line) {
            if (!is_blank(c)) {
                m_base64.push_back(c);
            }
        }
    }

    std::optional<SecretBuffer> decode() const {
        auto bytes = base64::decode(m_base64);
        if (!bytes) {
            return std::nullopt;
        }
        SecretBuffer decoded(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        wipe_bytes(bytes->data(), bytes->capacity());
        return decoded;
    }

private:
    std::string m_base64;
};

// Reads the body of a block whose BEGIN line was just taken, up to and
// including its END line.
std::optional<PemBlock> read_block(std::string_view label, std::string_view& text) {
    PemBlock block{std::string(label), {}, false};
    BlockBody body;
    bool in_headers = false;
    bool seen_data = false;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        if (line.starts_with(kEnd)) {
            const auto end_label = boundary_label(line, kEnd);
            if (!end_label || *end_label != label) {
                return std::nullopt;
            }
            auto bytes = body.decode();
            if (!bytes) {
                return std::nullopt;
            }
            block.bytes = std::move(*bytes);
            return block;
        }
        const std::string_view content = trim_end(line);
        if (in_headers) {
            in_headers = !content.empty();
        } else if (!seen_data && content.find(':') != std::string_view::npos) {
            // RFC 1421 headers run up to the first empty line.
            block.has_headers = true;
            in_headers = true;
        } else {
            seen_data = seen_data || !content.empty();
            body.add_line(content);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<PemBlock>, PemError> read_pem_blocks(std::string_view text) {
    std::vector<PemBlock> blocks;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        const auto label = boundary_label(line, kBegin);
        if (!label) {
            continue;
        }
        auto block = read_block(*label, text);
        if (!block) {
            return fail(PemError::Malformed);
        }
        blocks.push_back(std::move(*block));
    }
    return blocks;
}

}  // namespace vorn
