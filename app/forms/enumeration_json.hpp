// The JSON words of the enumerations the interface sees, and the reader of a
// typing state given as a command argument.
#pragma once

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/irc/session_event.hpp"
#include "core/irc/session_state.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

// "connecting", "connected", "reconnecting", "disconnected".
void write_session_status(json::Writer& writer, SessionStatus status);
// "ascii", "rfc1459", "rfc1459-strict".
void write_casemapping(json::Writer& writer, Casemapping mapping);
// "idle", "requested", "receiving", "updated".
void write_channel_list_state(json::Writer& writer, ChannelListState state);
// "active", "paused", "done".
void write_typing(json::Writer& writer, Typing state);
// "none", "tor", "socks5", "http".
void write_proxy_kind(json::Writer& writer, ProxyKind kind);

// One of the three words, byte for byte, or an object whose only key is one
// of them with the value null; failures in the argument reader's words.
Result<Typing, json::ReadError> parse_typing_argument(const json::Value& value);

// The hooks through which records and lists find these.
inline void write_json(json::Writer& writer, SessionStatus status) {
    write_session_status(writer, status);
}
inline void write_json(json::Writer& writer, Casemapping mapping) {
    write_casemapping(writer, mapping);
}
inline void write_json(json::Writer& writer, ChannelListState state) {
    write_channel_list_state(writer, state);
}
inline void write_json(json::Writer& writer, Typing state) {
    write_typing(writer, state);
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Typing& out);

}  // namespace vorn
