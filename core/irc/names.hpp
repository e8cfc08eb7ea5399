// The one answer to whether a text is a name: a protocol word, a channel
// name, a nickname, a network service. Each check only answers yes or no; the
// caller chooses the sentence it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// Unicode White_Space, and C0/DEL/C1 controls (below 32, 127 to 159).
bool is_irc_whitespace(char32_t cp);
bool is_control_character(char32_t cp);

// Whether the text holds a control character, or bytes that are not UTF-8.
bool holds_control_character(std::string_view text);

// Non-empty, with no whitespace and no control character.
bool is_single_token(std::string_view text);

// A single token that does not start with ":": a word that stays one
// middle parameter wherever a line holds it.
bool is_middle_word(std::string_view text);

// Starts with "#" or "&", the channel prefixes vorn knows whatever the
// server announces.
bool has_channel_prefix(std::string_view text);

// A single token that starts with "#" or "&" and holds no ",".
bool is_channel_name(std::string_view text);

// The nickname rule: a single token that does not start with "#", "&" or ":"
// and holds no ",".
bool is_valid_nickname(std::string_view text);

// The usual network services count as bots, unless the server has its own
// bot mode to say so.
bool is_service_nickname(bool bot_mode_announced, std::string_view nickname);

// Drops control, zero-width and direction-format characters, then keeps at
// most `limit` characters (code points, not bytes).
std::string strip_invisible_characters(std::string_view text, std::size_t limit);

}  // namespace vorn
