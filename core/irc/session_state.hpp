// The picture of one server connection that the interface draws from: how far
// the connection has come, our nickname, the channels we are in with their
// topics, members and modes, what the server announced about its modes, a
// bouncer's networks, and why the connection last ended.
//
// These are plain values: the state is changed only by applying session
// events to it, and every reader gets a deep copy, so nothing here points
// anywhere else. Fields are declared in the order of their JSON form. A mode
// letter or prefix symbol is one code point, as servers announce them as
// characters, not bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/casemap.hpp"

namespace vorn {

// Phase of a connection, in this order; a state never returns to Connecting.
enum class SessionStatus { Connecting, Connected, Reconnecting, Disconnected };

// "connecting", "connected", "reconnecting", "disconnected".
std::string_view to_text(SessionStatus status);

struct Member {
    std::string nickname;
    std::string modes;  // status-mode letters held, in the order they were given
    std::string user;   // empty while the server has not told it
    std::string host;
    bool away = false;
    bool bot = false;
    std::string account;

    bool operator==(const Member&) const = default;
};

// New facts about a member; an unset field leaves the member's value as it is.
struct MemberUpdate {
    std::string nickname;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<bool> away;
    std::optional<bool> bot;
    std::optional<std::string> account;

    bool operator==(const MemberUpdate&) const = default;
};

// Sets the facts the update carries (user, host, account, away, bot) on the
// member; the nickname is not compared here, callers have matched it.
void apply_member_update(Member& member, const MemberUpdate& update);

// A status mode and the character shown before a nickname that holds it.
struct PrefixMode {
    char32_t mode = 0;
    char32_t prefix = 0;

    bool operator==(const PrefixMode&) const = default;
};

// How the server lets an operator mute a member.
struct MuteMode {
    char32_t mode = 0;
    std::string mask;  // the mask prefix that goes with the mode

    bool operator==(const MuteMode&) const = default;
};

// The server's channel-mode classes, each a string of mode letters.
struct ModeSupport {
    std::string lists;              // keep a list of masks
    std::string argument_always;    // always take an argument
    std::string argument_when_set;  // take an argument only when set
    std::string flags;              // never take an argument
    std::uint32_t per_line = 0;     // mode changes one MODE line may carry

    bool operator==(const ModeSupport&) const = default;
};

struct ChannelMode {
    char32_t mode = 0;
    std::string argument;  // empty for a mode without one

    bool operator==(const ChannelMode&) const = default;
};

// The server certificate the user was last asked to trust.
struct UntrustedCertificate {
    std::string fingerprint;
    std::string reason;

    bool operator==(const UntrustedCertificate&) const = default;
};

// A nickname the server refused before its welcome, and the sentence that
// says why.
struct NicknameRefusal {
    std::string nickname;
    std::string reason;

    bool operator==(const NicknameRefusal&) const = default;
};

// One network of a bouncer, with its attributes as the bouncer last gave them.
struct BouncerNetwork {
    std::string netid;
    std::map<std::string, std::string> attributes;

    bool operator==(const BouncerNetwork&) const = default;
};

struct ChannelState {
    std::string name;   // spelled as in the join that created it, never folded
    std::string topic;  // empty until a topic arrives
    std::vector<Member> members;
    std::vector<ChannelMode> modes;

    bool operator==(const ChannelState&) const = default;
};

// What servers are assumed to offer until they announce otherwise; the
// server-support reader starts from the same values.
inline constexpr std::string_view kDefaultPrefixModes = "qaohv";
inline constexpr std::string_view kDefaultPrefixCharacters = "~&@%+";

// q~ a& o@ h% v+, highest rank first.
std::vector<PrefixMode> default_prefixes();

// lists "beI", argument always "k", argument when set "l", flags "imnpst",
// three changes per line.
ModeSupport default_mode_support();

// A default-constructed state is a fresh core's with an empty nickname.
struct SessionState {
    SessionStatus status = SessionStatus::Connecting;
    std::uint64_t generation = 1;  // raised by every reconnect, never reset
    std::string nickname;
    std::vector<std::string> joined;     // as received, in join order
    std::vector<ChannelState> channels;  // one per joined name, same order
    Casemapping casemapping = kDefaultCasemapping;
    std::vector<PrefixMode> prefixes = default_prefixes();
    std::optional<MuteMode> mute;
    ModeSupport mode_support = default_mode_support();
    bool oper = false;
    std::string server_version;
    std::optional<std::string> reason;  // why the connection last ended
    bool client_certificate_tls12 = false;
    std::optional<UntrustedCertificate> untrusted_certificate;
    // The networks of a bouncer, none until it lists them and again once the
    // connection is bound to one network. They outlive the connection, so an
    // interface that follows the server late still knows them.
    std::optional<std::vector<BouncerNetwork>> bouncer_networks;
    // The last nickname refused while registering, until the welcome or the
    // end of the connection: the refusal that makes the registration fail
    // reaches an interface that follows the server only after it came.
    std::optional<NicknameRefusal> nickname_refusal;

    bool operator==(const SessionState&) const = default;
};

// The state a server's core starts from: the nickname it is started with and
// the casemapping saved for it.
SessionState initial_session_state(std::string nickname, Casemapping casemapping);

}  // namespace vorn
