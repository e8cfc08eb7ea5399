// The change each event kind makes to a server's state, one visitor overload
// per kind. Kinds that change nothing are named in one list, so a kind added
// to the event variant without a decision here does not compile.
#include "core/state/apply_event.hpp"

#include <algorithm>
#include <concepts>
#include <utility>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/irc/member_bounds.hpp"
#include "core/irc/name_collections.hpp"

namespace vorn {

namespace {

// Kinds that reach subscribers only as envelopes.
template <class Kind>
concept LeavesStateAlone = std::same_as<Kind, MessageEvent> || std::same_as<Kind, NoticeEvent> ||
    std::same_as<Kind, JoinFailedEvent> || std::same_as<Kind, ChannelModeEvent> ||
    std::same_as<Kind, ModeListEvent> || std::same_as<Kind, ModeListChangedEvent> ||
    std::same_as<Kind, WhoisEvent> || std::same_as<Kind, RedactedEvent> ||
    std::same_as<Kind, TypingEvent> || std::same_as<Kind, ReadMarkerEvent> ||
    std::same_as<Kind, BouncerAnswerEvent> || std::same_as<Kind, ServerErrorEvent>;

// `modes` without any occurrence of `letter`, other code points (and any
// ill-formed byte) kept in order.
std::string without_mode(std::string_view modes, char32_t letter) {
    // Removing U'o' from "ovo" drops the bytes at 0 and 2 and keeps the one between them, so "v"
    // is left. A letter that does not occur gives back an equal string.
    std::string kept;
    std::size_t offset = 0;
    while (offset < modes.size()) {
        // `next_code_point` moves `offset` past what it read, so `start` has to be saved first.
        // Copying the original bytes between the two, rather than encoding the code point again,
        // is what keeps ill-formed bytes as they were.
        const std::size_t start = offset;
        const auto code_point = utf8::next_code_point(modes, offset);
        if (code_point != letter) {
            kept.append(modes.substr(start, offset - start));
        }
    }
    return kept;
}

// Counts entries, not people: somebody in three channels counts three times. The sum is taken
// afresh on each call, so there is no running total to keep in step when channels or members go.
std::size_t members_held(const CoreState& state) {
    std::size_t held = 0;
    for (const auto& channel : state.channels) {
        held += channel.members.size();
    }
    return held;
}

// The new entry of a member list takes over what only the old entry knew.
void carry_over(Member& fresh, const Member& known) {
    // Away and account come from the old entry even when the fresh one has values of its own. The
    // bot mark is kept if either entry has it.
    fresh.away = known.away;
    fresh.bot = fresh.bot || known.bot;
    fresh.account = known.account;
    // User and host move as a pair, decided by the host alone, so an entry never ends up with the
    // user from one source and the host from the other.
    if (fresh.host.empty()) {
        fresh.user = known.user;
        fresh.host = known.host;
    }
}

// Lives for one `std::visit`, which picks the overload by the payload's type. The call operators
// are const because they change the state through the two references, never the applier itself.
class Applier {
public:
    explicit Applier(CoreState& state) : m_state(state), m_fields(state.fields) {}

    void operator()(const ConnectedEvent&) const {
        // Clears what an earlier attempt left behind. The joined names and channels are not
        // touched, because `end_connection` has already emptied them when a connection ended.
        m_fields.status = SessionStatus::Connected;
        m_fields.reason.reset();
        m_fields.untrusted_certificate.reset();
        m_fields.nickname_refusal.reset();
    }

    void operator()(const ClientCertificateTls12Event&) const {
        m_fields.client_certificate_tls12 = true;
    }

    void operator()(const UntrustedCertificateEvent& event) const {
        // Stays through a lost connection and a reconnect, since `end_connection` does not touch
        // it; `ConnectedEvent` clears it.
        m_fields.untrusted_certificate = UntrustedCertificate{event.fingerprint, event.reason};
    }

    void operator()(const CasemappingEvent& event) const {
        // Each member table looks names up under its own casemapping, so all of them are re-keyed
        // together with the field. Otherwise channel names would follow the new rule and nicknames
        // the old one. The `joined` names need no such step, as they are compared under the field
        // at each use.
        m_fields.casemapping = event.mapping;
        for (auto& channel : m_state.channels) {
            channel.members.rekey(event.mapping);
        }
    }

    // Once registered, a refused nickname change leaves the connection as it
    // was: only a refusal before the welcome is kept.
    void operator()(const NicknameFailedEvent& event) const {
        if (m_fields.status == SessionStatus::Connecting ||
            m_fields.status == SessionStatus::Reconnecting) {
            m_fields.nickname_refusal = NicknameRefusal{event.nickname, event.reason};
        }
    }

    void operator()(const NicknameChangedEvent& event) const {
        // The old nickname is needed to find our member entries, so it is taken out in the same
        // step that stores the new one.
        const std::string old_nickname = std::exchange(m_fields.nickname, event.nickname);
        rename_member(m_state, old_nickname, event.nickname);
    }

    void operator()(const JoinedEvent& event) const {
        // The channel table and the `joined` list are checked separately, so a repeated join
        // duplicates neither. With "#a" held under rfc1459, joining "#A" changes nothing and the
        // first spelling stays.
        if (find_channel(m_state, event.channel) == nullptr) {
            m_state.channels.push_back(CoreChannel{
                .name = event.channel,
                .topic = {},
                .members = MemberTable(m_fields.casemapping),
                .modes = {},
            });
        }
        const bool listed =
            std::any_of(m_fields.joined.begin(), m_fields.joined.end(), [&](const auto& name) {
                return names_equal(name, event.channel, m_fields.casemapping);
            });
        if (!listed) {
            m_fields.joined.push_back(event.channel);
        }
    }

    // A refused part drops the channel just as a completed one does, along with its members, topic
    // and modes.
    void operator()(const PartFailedEvent& event) const { leave(event.channel); }
    void operator()(const LeftEvent& event) const { leave(event.channel); }
    void operator()(const KickedEvent& event) const { leave(event.channel); }

    void operator()(const MembersEvent& event) const {
        CoreChannel* channel = find_channel(m_state, event.channel);
        // A member list does not create its channel; only a join does.
        if (channel == nullptr) {
            return;
        }
        // The event is const, so the entries are completed in a copy. The table keeps the old
        // members until the loop is done, because each lookup reads from it; swapping it earlier
        // would lose the away marks and accounts to carry over. Old members that the new list does
        // not name are gone afterwards.
        std::vector<Member> members = event.members;
        for (auto& member : members) {
            if (const Member* known = channel->members.find(member.nickname)) {
                carry_over(member, *known);
            }
        }
        channel->members = MemberTable(std::move(members), m_fields.casemapping);
    }

    // Within the member bounds only, as the session keeps to them, so that
    // the interface, which applies the same rule, holds the same members.
    void operator()(const MemberJoinedEvent& event) const {
        CoreChannel* channel = find_channel(m_state, event.channel);
        // An equal nickname keeps its existing entry untouched. The session total comes last
        // because it walks every channel, and the cheaper checks often settle the matter first.
        // Both bounds are reached but not passed: with one place left the member is added, and the
        // next is turned away.
        if (channel == nullptr || channel->members.contains(event.member.nickname) ||
            channel->members.size() >= kChannelMemberLimit ||
            members_held(m_state) >= kSessionMemberLimit) {
            return;
        }
        channel->members.append(event.member);
    }

    void operator()(const MemberUpdatesEvent& event) const {
        // Updates apply in the order given, so of two for the same nickname the later one has the
        // last word. Each reaches the member in every channel, and a nickname nobody holds changes
        // nothing.
        for (const auto& update : event.updates) {
            for (auto& channel : m_state.channels) {
                channel.members.for_each_equal(
                    update.nickname, [&](Member& member) { apply_member_update(member, update); });
            }
        }
    }

    void operator()(const MemberLeftEvent& event) const {
        remove_member(event.channel, event.nickname);
    }

    void operator()(const MemberKickedEvent& event) const {
        remove_member(event.channel, event.nickname);
    }

    // The event's channel list names where the session saw the member; the
    // state's own member tables decide here.
    void operator()(const MemberQuitEvent& event) const {
        for (auto& channel : m_state.channels) {
            channel.members.remove_equal(event.nickname);
        }
    }

    void operator()(const MemberRenamedEvent& event) const {
        // Leaves `m_fields.nickname` alone; our own nickname moves with `NicknameChangedEvent`.
        rename_member(m_state, event.nickname, event.new_nickname);
    }

    // The letter goes at the end, not by rank: the prefixes are not consulted.
    void operator()(const MemberModeEvent& event) const {
        CoreChannel* channel = find_channel(m_state, event.channel);
        // An unknown channel and an unknown member both end up as a null `member`, so one check
        // covers the two.
        Member* member = channel == nullptr ? nullptr : channel->members.find(event.nickname);
        if (member == nullptr) {
            return;
        }
        // The letter is removed before it is added, so a repeated grant cannot store it twice.
        // Granting U'o' to "ov" gives "vo"; revoking it from "ovo" gives "v".
        member->modes = without_mode(member->modes, event.mode);
        if (event.granted) {
            utf8::append(member->modes, event.mode);
        }
    }

    void operator()(const SupportEvent& event) const {
        // All three are replaced as a whole, so an event without a mute mode clears the one held
        // before.
        m_fields.prefixes = event.prefixes;
        m_fields.mute = event.mute;
        m_fields.mode_support = event.modes;
    }

    void operator()(const ChannelModesEvent& event) const {
        if (CoreChannel* channel = find_channel(m_state, event.channel)) {
            channel->modes = event.modes;
        }
    }

    void operator()(const ServerVersionEvent& event) const {
        m_fields.server_version = event.version;
    }

    void operator()(const OperEvent& event) const { m_fields.oper = event.oper; }

    void operator()(const TopicEvent& event) const {
        if (CoreChannel* channel = find_channel(m_state, event.channel)) {
            channel->topic = event.topic;
        }
    }

    void operator()(const ConnectionLostEvent& event) const { end_connection(event.reason); }
    void operator()(const DisconnectedEvent& event) const { end_connection(event.reason); }

    void operator()(const ReconnectingEvent& event) const {
        // This sets the status to disconnected, so the real status has to be written after it. The
        // clearing does no harm when a lost connection was already applied, while the generation
        // rises once for each reconnecting event.
        end_connection(event.reason);
        m_fields.status = SessionStatus::Reconnecting;
        ++m_fields.generation;
        // Cleared here rather than in `end_connection`, so the flag can still be read after a loss
        // until the next attempt begins.
        m_fields.client_certificate_tls12 = false;
    }

    void operator()(const BouncerNetworksEvent& event) const {
        m_fields.bouncer_networks = event.networks;
    }

    // An empty value removes its attribute; a network not known yet is added.
    void operator()(const BouncerNetworkChangedEvent& event) const {
        // No list at all and an empty list are different states. A change that arrives before any
        // list starts one, which then holds just this network.
        auto& networks = m_fields.bouncer_networks ? *m_fields.bouncer_networks
                                                   : m_fields.bouncer_networks.emplace();
        auto known = std::find_if(networks.begin(), networks.end(), [&](const auto& network) {
            return network.netid == event.network.netid;
        });
        if (known == networks.end()) {
            // Inserting can move the vector's storage, so `known` is taken from what `insert`
            // returns instead of being used again as it was.
            known = networks.insert(networks.end(), BouncerNetwork{event.network.netid, {}});
        }
        // Attributes the event does not name stay. A network with host and name, changed by an
        // empty host and port "6697", ends with name and port.
        for (const auto& [name, value] : event.network.attributes) {
            if (value.empty()) {
                known->attributes.erase(name);
            } else {
                known->attributes.insert_or_assign(name, value);
            }
        }
    }

    void operator()(const BouncerNetworkRemovedEvent& event) const {
        // Without a list there is nothing to remove and none is started. Removing the last network
        // leaves an empty list, not an absent one.
        if (m_fields.bouncer_networks) {
            std::erase_if(*m_fields.bouncer_networks,
                          [&](const auto& network) { return network.netid == event.netid; });
        }
    }

    // A bound connection speaks for one network and is no bouncer.
    void operator()(const BouncerBoundEvent&) const { m_fields.bouncer_networks.reset(); }

    template <LeavesStateAlone Kind>
    void operator()(const Kind&) const {}

private:
    void leave(std::string_view channel) const {
        // The name goes from both places, or the two would disagree about which channels are held.
        // `channel` must not view an entry of `joined`, since this removal could end that string
        // before the next step reads it.
        remove_equal_name(m_fields.joined, channel, m_fields.casemapping);
        std::erase_if(m_state.channels, [&](const CoreChannel& held) {
            return names_equal(held.name, channel, m_fields.casemapping);
        });
    }

    void remove_member(std::string_view channel_name, std::string_view nickname) const {
        if (CoreChannel* channel = find_channel(m_state, channel_name)) {
            channel->members.remove_equal(nickname);
        }
    }

    // What every ending of a connection clears; the caller sets the status
    // when it is not disconnected.
    void end_connection(const std::string& reason) const {
        // What describes the server stays for readers of the state: casemapping, prefixes, mode
        // support, version and the bouncer's networks.
        m_fields.status = SessionStatus::Disconnected;
        m_fields.oper = false;
        m_fields.joined.clear();
        m_state.channels.clear();
        m_fields.reason = reason;
        m_fields.nickname_refusal.reset();
    }

    CoreState& m_state;
    // Refers into `m_state`, so both references hold only as long as the state does.
    SessionState& m_fields;
};

}  // namespace

void apply_to_state(CoreState& state, const StoredEvent& stored) {
    // Only the payload decides the change; nothing else in the stored envelope is read.
    std::visit(Applier(state), stored.event.payload);
}

void rename_member(CoreState& state, std::string_view old_nickname,
                   const std::string& new_nickname) {
    // Reaches the member tables only. A caller renaming ourselves sets the nickname field too, as
    // the `NicknameChangedEvent` overload does.
    for (auto& channel : state.channels) {
        channel.members.rename(old_nickname, new_nickname);
    }
}

}  // namespace vorn
