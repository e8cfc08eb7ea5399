// What a server announced about itself in one session: its status prefixes,
// its channel-mode classes, how many mode changes fit on a line, its
// extended bans and its bot mode.
//
// The session starts every connection attempt from the fixed defaults and
// lets each ISUPPORT token replace only the field it names; a value that is
// not well formed leaves the field as it was (or, for the numeric and pair
// tokens, falls back to "none"), since a server's odd announcement must never
// end the session. The record feeds the `support` event, the reading of MODE
// lines and of NAMES prefixes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/session_state.hpp"

namespace vorn {

// EXTBAN: the text an extended ban starts with and the type letters after it.
struct ExtendedBans {
    std::string prefix;
    std::string types;

    bool operator==(const ExtendedBans&) const = default;
};

// BOT: the server marks bots itself. An empty announcement names no letter,
// but still means the server does the marking.
struct BotMode {
    std::optional<char32_t> letter;  // the user mode that marks bots

    bool operator==(const BotMode&) const = default;
};

struct ServerSupport {
    std::vector<PrefixMode> prefixes = default_prefixes();  // highest status first
    ModeSupport modes = default_mode_support();
    std::optional<ExtendedBans> extban;
    std::optional<BotMode> bot_mode;  // none while not announced

    bool operator==(const ServerSupport&) const = default;
};

// Prefixes q~ a& o@ h% v+, the default mode classes, no extended bans, no
// bot mode.
ServerSupport default_server_support();

// Whether `cp` is one of the status prefix characters (like "@" or "+").
bool is_prefix_character(const std::vector<PrefixMode>& prefixes, char32_t cp);

// PREFIX: "(" mode letters ")" prefix characters, paired in order up to the
// shorter side; anything else changes nothing.
void parse_prefix_value(ServerSupport& support, std::string_view value);

// CHANMODES: at least three comma-separated groups (lists, argument always,
// argument when set, then flags, empty when absent); fewer change nothing.
void parse_chanmodes(ServerSupport& support, std::string_view value);

// EXTBAN: split at the first ","; none when the value holds no ",".
void parse_extban_value(ServerSupport& support, std::string_view value);

// MODES: the changes per line, a decimal u32 with one optional "+"; 0 for no
// value, an empty one or anything else.
void parse_modes_value(ServerSupport& support, std::optional<std::string_view> value);

// BOT: announced, with the value's first character as its letter.
void parse_bot_value(ServerSupport& support, std::string_view value);

// Applies one ISUPPORT token if it is PREFIX=, CHANMODES=, EXTBAN=, MODES=,
// MODES or BOT= (exact, case-sensitive); other tokens are left to the caller.
// True when the token changes what the `support` event carries (all of them
// but BOT).
bool apply_support_token(ServerSupport& support, std::string_view token);

// How an operator mutes a member here: a dedicated "q" list when the server
// has one that is not a status, else the usual extended-ban form, else none.
std::optional<MuteMode> detect_mute(const ServerSupport& support);

ModeSupport mode_support_of(const ServerSupport& support);

// Whether the server announced a bot mode; while it has not, service
// nicknames count as bots.
bool bot_mode_announced(const ServerSupport& support);

// The channel a status-message target names: «@#chan» gives "#chan", a plain
// channel gives itself (also «&chan» where "&" is a status prefix), anything
// else the empty text.
std::string status_target_channel(const std::vector<PrefixMode>& prefixes, std::string_view target);

}  // namespace vorn
