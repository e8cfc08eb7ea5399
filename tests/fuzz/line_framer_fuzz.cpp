// Server bytes are outside input: framing must never crash, must give the
// same lines however the bytes are cut into reads, and every line it gives
// is valid UTF-8 without CR, LF or NUL that parses to its message. The
// capability readers see the same bytes as a capability list and an sts
// value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/net/capabilities.hpp"
#include "core/net/line_framer.hpp"

namespace {

// Each line as "skipped|text", or "error" for a broken frame.
std::vector<std::string> frame(std::string_view bytes, std::size_t chunk) {
    vorn::LineFramer framer;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        std::string_view piece = bytes.substr(at, chunk);
        while (auto line = framer.next(piece)) {
            if (!*line) {
                out.push_back("error");
                return out;
            }
            const vorn::ServerLine& good = **line;
            if (!vorn::utf8::is_valid(good.text) ||
                good.text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                std::abort();
            }
            const auto again = vorn::parse_message(good.text);
            if (!again || !(*again == good.message)) {
                std::abort();
            }
            out.push_back(std::to_string(good.skipped) + "|" + good.text);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto whole = frame(bytes, bytes.size() + 1);
    if (frame(bytes, 1) != whole || frame(bytes, 97) != whole) {
        std::abort();
    }
    const std::string text = vorn::utf8::repair(bytes);
    for (const std::string_view entry : vorn::cap_list_entries(text)) {
        if (entry.empty()) {
            std::abort();
        }
    }
    (void)vorn::cap_list_has_sasl(text);
    const vorn::StsValue sts = vorn::parse_sts_value(bytes);
    if (sts.port == std::uint16_t{0}) {
        std::abort();
    }
    return 0;
}
