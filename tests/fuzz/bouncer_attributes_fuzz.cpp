// Reading a bouncer's NETWORK lines, which arrive from the network: never
// crash, and whatever attributes are read must write back (escaped) into a
// text that reads to the very same map, so a network saved and sent again is
// the network the bouncer described. The input is split at LF into the
// parameters after "BOUNCER".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/irc/bouncer_attributes.hpp"

namespace {

std::vector<std::string> split_params(std::string_view text) {
    std::vector<std::string> params;
    for (;;) {
        const auto end = text.find('\n');
        params.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return params;
        }
        text.remove_prefix(end + 1);
    }
}

std::string encode(const vorn::BouncerNetwork& network) {
    std::string text;
    for (const auto& [key, value] : network.attributes) {
        if (!text.empty()) {
            text.push_back(';');
        }
        text.append(key);
        text.push_back('=');
        vorn::escape_attribute_value(text, value);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (vorn::unescape_attribute_value(vorn::escaped_attribute_value(input)) != input) {
        std::abort();
    }
    const auto reading = vorn::parse_bouncer_network(split_params(input));
    if (const auto* network = std::get_if<vorn::BouncerNetwork>(&reading)) {
        const std::vector<std::string> again = {"NETWORK", network->netid, encode(*network)};
        const auto reread = vorn::parse_bouncer_network(again);
        const auto* same = std::get_if<vorn::BouncerNetwork>(&reread);
        if (same == nullptr || *same != *network) {
            std::abort();
        }
    }
    return 0;
}
