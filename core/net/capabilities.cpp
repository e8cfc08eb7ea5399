// Capability lists and the sts value, by the rules in capabilities.hpp.
#include "core/net/capabilities.hpp"

#include <algorithm>
#include <limits>

#include "core/base/utf8.hpp"

namespace vorn {
namespace {

// An unsigned decimal with an optional leading "+", digits only, no overflow.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // One sign at most is removed, so "++5" still fails at the digit test and a lone "+" fails as
    // empty text.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    T value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const T digit = static_cast<T>(c - '0');
        // Tests before multiplying, so the value never wraps. For uint16_t with 6553 read so far,
        // a 5 passes since (65535 - 5) / 10 is 6553, while a 6 is refused since (65535 - 6) / 10
        // is 6552.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// Without a "=" find gives npos and substr takes the whole entry, so "sasl" and "sasl=PLAIN" share
// one key.
std::string_view key_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

bool is_requested_capability(std::string_view name) {
    return std::find(kRequestedCapabilities.begin(), kRequestedCapabilities.end(), name) !=
           kRequestedCapabilities.end();
}

CapList cap_list_param(std::optional<std::string_view> third,
                       std::optional<std::string_view> fourth) {
    // With no fourth parameter the third is the list itself, and even a "*" there is taken as list
    // text, not as a continuation mark.
    if (!fourth) {
        return CapList{false, third.value_or(std::string_view())};
    }
    if (!third) {
        return CapList{false, *fourth};
    }
    return CapList{*third == "*", *fourth};
}

// The list is a view into the message's parameters, so the message must outlive the result.
CapList cap_list_of(const Message& message) {
    auto param = [&message](std::size_t index) -> std::optional<std::string_view> {
        if (index < message.params.size()) {
            return std::string_view(message.params[index]);
        }
        return std::nullopt;
    };
    return cap_list_param(param(2), param(3));
}

// The entries are views into the text behind `list` and are valid only as long as it is.
std::vector<std::string_view> cap_list_entries(std::string_view list) {
    std::vector<std::string_view> entries;
    std::size_t start = std::string_view::npos;
    std::size_t offset = 0;
    while (offset < list.size()) {
        // Decoding moves `offset` past the whole code point, so its start is kept here. An entry
        // before a two-byte space such as U+00A0 then ends ahead of both bytes.
        const std::size_t at = offset;
        const auto cp = utf8::next_code_point(list, offset);
        // Bytes that give no code point count as entry text, not as a separator.
        const bool space = cp && utf8::is_white_space(*cp);
        if (space && start != std::string_view::npos) {
            entries.push_back(list.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    // The loop stores an entry only on meeting white space, so one that runs to the end of the
    // list is added here.
    if (start != std::string_view::npos) {
        entries.push_back(list.substr(start));
    }
    return entries;
}

bool cap_list_has_sasl(std::string_view list) {
    const auto entries = cap_list_entries(list);
    return std::any_of(entries.begin(), entries.end(),
                       [](std::string_view entry) { return key_of(entry) == "sasl"; });
}

bool has_bouncer_networks_cap(const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), kBouncerNetworksCapability) != names.end();
}

StsValue parse_sts_value(std::string_view value) {
    StsValue sts;
    std::size_t start = 0;
    // Comparing with <= lets an empty value pass through once as an item without "=". After the
    // last item `start` is size + 1, which ends the loop.
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view item = value.substr(start, comma - start);
        start = comma + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = item.substr(0, equals);
        const std::string_view text = item.substr(equals + 1);
        if (key == "port") {
            // Assigned even when parsing fails, so in "port=6697,port=" the second item clears the
            // first.
            sts.port = parse_unsigned<std::uint16_t>(text);
            if (sts.port == std::uint16_t{0}) {
                sts.port.reset();
            }
        } else if (key == "duration") {
            sts.duration = parse_unsigned<std::uint64_t>(text);
        }
    }
    return sts;
}

}  // namespace vorn
