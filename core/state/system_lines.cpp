// The texts of the system lines, one overload per kind that writes any.
// Placeholders are filled with names and reasons exactly as received.
#include "core/state/system_lines.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace vorn {

namespace {

constexpr std::string_view kServerBuffer = "*";
// The arrows are written as UTF-8 bytes, so they do not depend on the source encoding. The space
// also ends the last hex escape: a hex digit put directly after it would be read as part of the
// escape.
constexpr std::string_view kJoinArrow = "\xE2\x86\x92 ";   // U+2192 and a space
constexpr std::string_view kLeaveArrow = "\xE2\x86\x90 ";  // U+2190 and a space

// The views may point into temporaries, such as the results of std::to_string or reason_part.
// These live until the calling expression ends, and the text is copied before that, so no view may
// be kept past the call.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) {
        text.append(part);
    }
    return text;
}

// " (reason)", or nothing for an empty reason.
std::string reason_part(std::string_view reason) {
    return reason.empty() ? std::string() : concat({" (", reason, ")"});
}

// " (user@host)" when both are known.
std::string user_and_host_part(const Member& member) {
    // One missing half drops the whole part, so the line never shows a fragment such as "
    // (user@)".
    if (member.user.empty() || member.host.empty()) {
        return {};
    }
    return concat({" (", member.user, "@", member.host, ")"});
}

std::vector<SystemLine> one_line(std::string_view buffer, std::string text) {
    return {SystemLine{std::string(buffer), std::move(text)}};
}

// Visitor that turns one event into its system lines, given the state from before that event is
// applied. Renames depend on this order: the user's old nickname is read from the state, and
// members are looked up under their old name.
class LineBuilder {
public:
    explicit LineBuilder(const CoreState& state) : m_state(state) {}

    std::vector<SystemLine> operator()(const NicknameChangedEvent& event) const {
        // Once the change was applied, both names here would be the new one. The line goes to each
        // channel in the state, so with no channels there is none.
        const std::string text =
            concat({m_state.fields.nickname, " is now known as ", event.nickname});
        std::vector<SystemLine> lines;
        for (const auto& channel : m_state.channels) {
            lines.push_back(SystemLine{channel.name, text});
        }
        return lines;
    }

    std::vector<SystemLine> operator()(const MemberJoinedEvent& event) const {
        return one_line(event.channel,
                        concat({kJoinArrow, event.member.nickname, user_and_host_part(event.member),
                                " has joined ", event.channel}));
    }

    std::vector<SystemLine> operator()(const MemberLeftEvent& event) const {
        return one_line(event.channel, concat({kLeaveArrow, event.nickname, " has left ",
                                               event.channel, reason_part(event.reason)}));
    }

    std::vector<SystemLine> operator()(const MemberKickedEvent& event) const {
        return one_line(event.channel, concat({kLeaveArrow, event.nickname, " was kicked by ",
                                               event.by, reason_part(event.reason)}));
    }

    std::vector<SystemLine> operator()(const MemberQuitEvent& event) const {
        return member_lines(
            event.nickname, event.channels,
            concat({kLeaveArrow, event.nickname, " has quit", reason_part(event.reason)}));
    }

    std::vector<SystemLine> operator()(const KickedEvent& event) const {
        return one_line(event.channel, concat({kLeaveArrow, "You were kicked from ", event.channel,
                                               " by ", event.by, reason_part(event.reason)}));
    }

    std::vector<SystemLine> operator()(const ChannelModeEvent& event) const {
        return one_line(event.channel, concat({event.nickname, " sets mode ", event.change}));
    }

    std::vector<SystemLine> operator()(const MemberRenamedEvent& event) const {
        return member_lines(event.nickname, event.channels,
                            concat({event.nickname, " is now known as ", event.new_nickname}));
    }

    // With reason "gone", delay 5 and attempt 1 this reads "Connection lost (gone); reconnecting
    // in 5 s, attempt 1."
    std::vector<SystemLine> operator()(const ReconnectingEvent& event) const {
        return one_line(kServerBuffer,
                        concat({"Connection lost", reason_part(event.reason), "; reconnecting in ",
                                std::to_string(event.delay_seconds), " s, attempt ",
                                std::to_string(event.attempt), "."}));
    }

    // A disconnect the user asked for already reads as a sentence.
    std::vector<SystemLine> operator()(const DisconnectedEvent& event) const {
        // Without this exact match the text would become "Disconnected (Disconnected.)." Another
        // reason, such as "stopped", gives "Disconnected (stopped).", and an empty one gives
        // "Disconnected."
        if (event.reason == "Disconnected.") {
            return one_line(kServerBuffer, event.reason);
        }
        return one_line(kServerBuffer, concat({"Disconnected", reason_part(event.reason), "."}));
    }

    // std::visit needs a call for every payload kind, and this one takes those without an overload
    // of their own. A kind added later therefore compiles and writes no line until it gets an
    // overload.
    template <class Kind>
    std::vector<SystemLine> operator()(const Kind&) const {
        return {};
    }

private:
    std::vector<SystemLine> member_lines(std::string_view nickname,
                                         const std::vector<std::string>& event_channels,
                                         const std::string& text) const {
        return lines_for_member_channels(m_state.fields.casemapping, m_state.channels, nickname,
                                         event_channels, text);
    }

    const CoreState& m_state;
};

}  // namespace

std::vector<SystemLine> build_system_lines(const CoreState& state, const SessionEvent& event) {
    return std::visit(LineBuilder(state), event.payload);
}

// Goes through the known channels, not the event's list, so a channel gets at most one line even
// if both tests match or the event repeats a name. Names in the event that match no known channel
// are ignored, and the lines follow the order of channels.
std::vector<SystemLine> lines_for_member_channels(Casemapping mapping,
                                                  const std::vector<CoreChannel>& channels,
                                                  std::string_view nickname,
                                                  const std::vector<std::string>& event_channels,
                                                  const std::string& text) {
    std::vector<SystemLine> lines;
    for (const auto& channel : channels) {
        const bool named_by_event =
            std::any_of(event_channels.begin(), event_channels.end(),
                        [&](const auto& name) { return names_equal(name, channel.name, mapping); });
        if (named_by_event || channel.members.contains(nickname)) {
            // The buffer takes the channel's own spelling: if the event says "#A" and the state
            // holds "#a", the line goes to "#a".
            lines.push_back(SystemLine{channel.name, text});
        }
    }
    return lines;
}

// The sender "*" marks the message as a system line, and the fields not set here keep their
// defaults.
SessionEvent system_message_event(std::string target, std::string text) {
    MessageEvent message;
    message.sender = "*";
    message.target = std::move(target);
    message.text = std::move(text);
    return SessionEvent{std::move(message)};
}

}  // namespace vorn
