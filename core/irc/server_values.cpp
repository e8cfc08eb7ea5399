/*
 * Reads single values out of text a server sent: comma-separated lists, message tags, support
 * parameters and decimal numbers. The list readers cut the text at each comma and compare whole
 * items, so a word inside a longer word does not count. The capability reader passes what follows
 * "key=" to the decimal parser and goes on to the next item when that gives nothing. Nothing is
 * kept between calls, and an absent or unusable value comes back as nullopt or false.
 */
#include "core/irc/server_values.hpp"

#include <charconv>

namespace vorn {
namespace {

bool has_item(std::string_view value, std::string_view word) {
    for (;;) {
        const auto comma = value.find(',');
        // Without a further comma the count is npos and substr takes the whole rest, so the last
        // item is compared before the loop ends.
        if (value.substr(0, comma) == word) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view digits) {
    // from_chars accepts no leading plus, so one is removed here; a second one, as in "++5", still
    // makes the parse fail.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The error covers overflow and text without a leading digit; the end check turns down
    // trailing characters, as in "12x".
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string_view> first_tag(const Message& message, std::string_view key) {
    for (const auto& tag : message.tags) {
        if (tag.key == key) {
            // The view points into the message's own tag, so it must not outlive the message.
            return std::string_view(tag.value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> batch_tag_value(const std::vector<MessageTag>& tags) {
    for (const auto& tag : tags) {
        if (tag.key == "batch") {
            // An empty first batch tag ends the search; a later one is not consulted.
            if (tag.value.empty()) {
                return std::nullopt;
            }
            return tag.value;
        }
    }
    return std::nullopt;
}

bool find_msgref_timestamp(std::string_view value) {
    return has_item(value, "timestamp");
}

bool find_msgref_msgid(std::string_view value) {
    return has_item(value, "msgid");
}

std::optional<std::string> find_casemapping_param(const std::vector<std::string>& params) {
    constexpr std::string_view prefix = "CASEMAPPING=";
    for (std::size_t i = 1; i < params.size(); ++i) {
        if (std::string_view(params[i]).starts_with(prefix)) {
            return params[i].substr(prefix.size());
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_cap_number(std::string_view value, std::string_view key) {
    for (;;) {
        const auto comma = value.find(',');
        const std::string_view item = value.substr(0, comma);
        // The size test comes first because it keeps the index of the "=" inside the item; a bare
        // key has no such character.
        if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == '=') {
            if (auto number = parse_unsigned_decimal(item.substr(key.size() + 1))) {
                return number;
            }
        }
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        value.remove_prefix(comma + 1);
    }
}

}  // namespace vorn
