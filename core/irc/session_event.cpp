// The "type" words of the event kinds and the words of the typing states: the
// journal, the written forms and the interface all key on these texts.
#include "core/irc/session_event.hpp"

#include <array>

namespace vorn {
namespace {

// Indexed by the payload's alternative, so this list follows the variant.
constexpr std::array<std::string_view, kSessionEventKinds> kTypeNames = {
    "connected",
    "clientCertificateTls12",
    "untrustedCertificate",
    "casemapping",
    "nicknameChanged",
    "nicknameFailed",
    "message",
    "notice",
    "joined",
    "joinFailed",
    "partFailed",
    "left",
    "members",
    "memberJoined",
    "memberUpdates",
    "memberLeft",
    "memberKicked",
    "memberQuit",
    "kicked",
    "channelMode",
    "memberRenamed",
    "memberMode",
    "support",
    "channelModes",
    "modeList",
    "modeListChanged",
    "serverVersion",
    "oper",
    "whois",
    "topic",
    "redacted",
    "typing",
    "readMarker",
    "bouncerNetworks",
    "bouncerNetworkChanged",
    "bouncerNetworkRemoved",
    "bouncerBound",
    "bouncerAnswer",
    "serverError",
    "connectionLost",
    "reconnecting",
    "disconnected",
};

}  // namespace

std::string_view to_text(Typing state) {
    switch (state) {
        case Typing::Active:
            return "active";
        case Typing::Paused:
            return "paused";
        case Typing::Done:
            return "done";
    }
    return "done";
}

std::string_view event_type_name(const SessionEvent& event) {
    // A variant emptied by a throwing assignment has no kind; nothing in the
    // core assigns events that way, so this only guards the index.
    const std::size_t index = event.payload.index();
    return index < kTypeNames.size() ? kTypeNames[index] : std::string_view{};
}

}  // namespace vorn
