// Enumerations are written by their own to_text words, so the JSON and every
// other place that names a value agree.
#include "app/forms/enumeration_json.hpp"

#include <array>
#include <string_view>

namespace vorn {
namespace {

// The words read_json accepts for a typing state. Their order is part of the logic: the index of
// the matching word is cast to Typing, so each word must stand at the position equal to its
// enumerator's value.
const std::array<std::string_view, 3> kTypingNames{to_text(Typing::Active), to_text(Typing::Paused),
                                                   to_text(Typing::Done)};

}  // namespace

void write_session_status(json::Writer& writer, SessionStatus status) {
    writer.string(to_text(status));
}

void write_casemapping(json::Writer& writer, Casemapping mapping) {
    writer.string(to_text(mapping));
}

void write_channel_list_state(json::Writer& writer, ChannelListState state) {
    writer.string(to_text(state));
}

void write_typing(json::Writer& writer, Typing state) {
    writer.string(to_text(state));
}

void write_proxy_kind(json::Writer& writer, ProxyKind kind) {
    writer.string(proxy_kind_name(kind));
}

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Typing& out) {
    auto index = json::read_enumeration(value, reader, kTypingNames);
    if (!index) {
        // Leaves before the assignment, so out keeps its former value when the word is not
        // accepted.
        return fail(std::move(index).error());
    }
    // With "paused" given, the index is 1 and the cast yields the enumerator whose value is 1.
    out = static_cast<Typing>(*index);
    return {};
}

Result<Typing, json::ReadError> parse_typing_argument(const json::Value& value) {
    json::Reader reader(json::Reader::Mode::Argument);
    // A starting value that is returned only after read_json has replaced it; a failed read
    // returns the error instead.
    Typing state = Typing::Active;
    if (auto status = read_json(value, reader, state); !status) {
        return fail(std::move(status).error());
    }
    return state;
}

}  // namespace vorn
