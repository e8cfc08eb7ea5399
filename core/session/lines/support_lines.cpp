/*
 * Applies the features a server announces in a 005 reply, and moves the session's tables when the
 * casemapping changes. The tokens of one line are read in order: some update the support table,
 * others set session fields or the channel list's support. Changes to the support table are
 * gathered into one event after the loop, and a new casemapping is applied last. The rekeying
 * recovers each name's original spelling through the joined channels, so it needs that table in
 * its old form.
 */
#include "core/session/lines/support_lines.hpp"

#include <set>
#include <string_view>

#include "core/irc/server_support.hpp"
#include "core/irc/server_values.hpp"
#include "core/irc/session_lines.hpp"
#include "core/session/running/typing_memory.hpp"

namespace vorn {
namespace {

// Tokens shorter than this name nothing the session reads.
constexpr std::size_t kShortestToken = 4;

// Names match by exact case. "CHATHISTORY=50" gives "50", while "CHATHISTORY=" gives an empty
// value, which is not the same as no match.
std::optional<std::string_view> value_of(std::string_view token, std::string_view name) {
    if (!token.starts_with(name)) {
        return std::nullopt;
    }
    return token.substr(name.size());
}

void set_list_support(SessionContext& session, bool supports,
                      std::optional<std::string_view> types) {
    if (session.links.channel_list) {
        session.links.channel_list->set_channel_list_support(supports, types);
    }
}

}  // namespace

boost::asio::awaitable<LineOutcome> handle_isupport(SessionContext& session,
                                                    const Message& message) {
    note_typing_support(session.typing, message.params);
    std::optional<Casemapping> mapping;
    if (auto announced = find_casemapping_param(message.params)) {
        mapping = casemapping_from_text(*announced);
    }
    bool support_changed = false;
    // Starts at 1 because the first parameter is our own nickname.
    for (std::size_t i = 1; i < message.params.size(); ++i) {
        const std::string_view token = message.params[i];
        if (token.size() < kShortestToken) {
            continue;
        }
        // The support table gets the first chance at a token; the names below are tried only when
        // it reports no change.
        if (apply_support_token(session.support, token)) {
            support_changed = true;
        } else if (token == "SAFELIST") {
            set_list_support(session, true, std::nullopt);
        } else if (auto types = value_of(token, "CHANTYPES=")) {
            set_list_support(session, false, types);
        } else if (auto kinds = value_of(token, "MSGREFTYPES=")) {
            session.msgref_timestamp = find_msgref_timestamp(*kinds);
            session.msgref_msgid = find_msgref_msgid(*kinds);
        } else if (auto limit = value_of(token, "CHATHISTORY=")) {
            session.history_limit = chathistory_limit(limit);
        } else if (auto netid = value_of(token, "BOUNCER_NETID=")) {
            if (session.bouncer_control) {
                // Cleared before the event goes out, so a second token of this kind does not
                // report the network again.
                session.bouncer_control = false;
                SessionEvent bound{BouncerBoundEvent{std::string(*netid)}};
                if (auto sent = co_await emit(session, std::move(bound)); !sent) {
                    co_return sent;
                }
            }
        }
    }
    if (support_changed) {
        SessionEvent event{SupportEvent{session.support.prefixes, detect_mute(session.support),
                                        mode_support_of(session.support)}};
        if (auto sent = co_await emit(session, std::move(event)); !sent) {
            co_return sent;
        }
    }
    // Comes after the other events of the line. An earlier failed publish returns before this
    // point and leaves the casemapping as it was.
    if (mapping) {
        co_return co_await change_casemapping(session, *mapping);
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> change_casemapping(SessionContext& session,
                                                       Casemapping mapping) {
    session.casemapping = mapping;
    // The old keys are read through the joined names, so the channel tables
    // are rebuilt before the joined table itself.
    const NameTable& joined = session.joined_channels;
    session.channel_members = rekey_channel_members(session.channel_members, joined, mapping);
    session.channel_modes = rekey_member_map(session.channel_modes, joined, mapping);
    // A listing still arriving moves too, or its end reply, looked up under
    // the new fold, would never find it.
    MemberTables pending;
    pending.reserve(session.pending_names.size());
    for (auto& [key, list] : session.pending_names) {
        // Folding the old key again would not bring back lost characters: "#a{1}" would stay
        // "#a{1}" under ascii. Its displayed name "#a[1]" gives the right key.
        pending.insert_or_assign(casefold(display_name(joined, key), mapping), std::move(list));
    }
    session.pending_names = std::move(pending);
    std::set<std::string> refresh;
    for (const auto& key : session.paced.refresh_pending) {
        refresh.insert(casefold(display_name(joined, key), mapping));
    }
    session.paced.refresh_pending = std::move(refresh);
    // This overwrites the table `joined` refers to, so no old key can be looked up after it.
    session.joined_channels = rekey_channel_map(joined, mapping);
    session.away_cache.clear();
    SessionEvent reported{CasemappingEvent{mapping}};
    co_return co_await emit(session, std::move(reported));
}

}  // namespace vorn
