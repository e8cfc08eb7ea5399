// Small readers of server values that the session's handlers share: a
// message's tags and the batch it belongs to, the message-reference kinds a server takes,
// the casemapping of an ISUPPORT line, unsigned numbers and the numbers of a
// capability value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/message.hpp"

namespace vorn {

// The value of the first tag named exactly `key`, when the line has one.
std::optional<std::string_view> first_tag(const Message& message, std::string_view key);

// The value of the first tag named exactly "batch", when it has one.
std::optional<std::string> batch_tag_value(const std::vector<MessageTag>& tags);

// Whether a comma-separated MSGREFTYPES value holds exactly that word.
bool find_msgref_timestamp(std::string_view value);
bool find_msgref_msgid(std::string_view value);

// The value of the first "CASEMAPPING=" token after the nickname parameter.
std::optional<std::string> find_casemapping_param(const std::vector<std::string>& params);

// A decimal unsigned 64-bit number with one optional leading "+"; none for
// anything else, the empty text included.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view digits);

// The first "key=digits" item of a comma-separated value whose digits are a
// valid unsigned 64-bit number (one leading "+" allowed); items with the key
// and a bad number are passed over.
std::optional<std::uint64_t> parse_cap_number(std::string_view value, std::string_view key);

}  // namespace vorn
