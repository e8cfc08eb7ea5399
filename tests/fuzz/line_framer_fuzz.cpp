// Server bytes are outside input: framing must never crash, must give the
// same lines however the bytes are cut into reads (at a few points drawn per
// input, and every 97 bytes), and every line it gives is valid UTF-8 without
// CR, LF or NUL that parses to its message. The capability readers see the
// same bytes as a capability list and an sts value.
//
// The framer runs with a line limit of 512 bytes instead of the servers'
// 8704: the over-long path and the limit's edges are then reached by inputs
// of a few hundred bytes, which run many times faster than inputs of nine
// kilobytes and leave the search room to vary them (the limit's value
// changes no branch of the framer).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/net/capabilities.hpp"
#include "core/net/line_framer.hpp"

namespace {

constexpr std::size_t kLineLimit = 512;

// Under AddressSanitizer every allocation is costly (a recorded stack, a
// filled block, a quarantine that touches fresh pages): a run's allocations
// took more of its time than the framing itself. So the lines are kept as
// the framer gives them and compared whole, the message a line is parsed
// back into is reused from line to line, and the bytes are framed twice:
// whole, and in reads cut at the drawn points and every 97 bytes together.
struct Framed {
    std::vector<vorn::ServerLine> lines;
    bool broken = false;  // ended by a broken frame

    friend bool operator==(const Framed&, const Framed&) = default;
};

// The lines of `bytes` handed over in reads that end at `cuts` (ascending)
// and at the end.
Framed frame(std::string_view bytes, const std::vector<std::size_t>& cuts,
             vorn::Message& reparsed) {
    vorn::LineFramer framer(kLineLimit);
    Framed out;
    std::size_t at = 0;
    for (std::size_t index = 0; index <= cuts.size(); ++index) {
        const std::size_t end = index < cuts.size() ? cuts[index] : bytes.size();
        std::string_view piece = bytes.substr(at, end - at);
        at = end;
        while (auto line = framer.next(piece)) {
            if (!*line) {
                out.broken = true;
                return out;
            }
            vorn::ServerLine& good = **line;
            if (!vorn::utf8::is_valid(good.text) ||
                good.text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                std::abort();
            }
            if (!vorn::parse_message_into(good.text, reparsed) || !(reparsed == good.message)) {
                std::abort();
            }
            out.lines.push_back(std::move(good));
        }
    }
    return out;
}

// A few cut points drawn from the input itself, so that every input is cut
// the same way on every replay while the inputs together try all places.
// Byte-by-byte reads would try every place at once, at a tiny fraction of
// the speed. The draws come from splitmix64 over an FNV-1a hash: a
// Mersenne Twister's seeding and refills cost more than framing a short
// input does. Every 97th byte is a cut too, so a long line spans many reads.
std::vector<std::size_t> cuts_of(std::string_view bytes) {
    std::vector<std::size_t> cuts;
    if (bytes.size() < 2) {
        return cuts;
    }
    for (std::size_t at = 97; at < bytes.size(); at += 97) {
        cuts.push_back(at);
    }
    std::uint64_t state = 14695981039346656037ull;  // FNV-1a
    for (const char byte : bytes) {
        state = (state ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    }
    auto draw = [&state] {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    const std::size_t count = 1 + draw() % 4;
    for (std::size_t n = 0; n < count; ++n) {
        cuts.push_back(1 + draw() % (bytes.size() - 1));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vorn::Message reparsed;
    if (frame(bytes, {}, reparsed) != frame(bytes, cuts_of(bytes), reparsed)) {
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
