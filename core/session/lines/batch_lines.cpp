/*
 * Handles BATCH, BOUNCER and FAIL lines once they are parsed, turning them into session events or
 * into the next step of the history catch-up. An opening BATCH line only records the batch; its
 * closing line yields the collected result, whose type picks the handler. Answers to bouncer
 * requests arrive by two paths, a BOUNCER line on success and a FAIL line on refusal, and both
 * become the same kind of event. A line that is incomplete or of no interest is passed over with
 * an ok outcome, so it does not end the session.
 */
#include "core/session/lines/batch_lines.hpp"

#include "core/base/ascii.hpp"
#include "core/irc/bouncer_attributes.hpp"
#include "core/irc/session_lines.hpp"
#include "core/session/history/batch_tables.hpp"
#include "core/session/lines/history_catch_up.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// A full list comes as one event; a longer one as one change per network,
// of the first ones only.
boost::asio::awaitable<LineOutcome> report_networks(SessionContext& session,
                                                    std::vector<BouncerNetwork> networks) {
    if (networks.size() <= kMaxReportedNetworks) {
        SessionEvent listed{BouncerNetworksEvent{std::move(networks)}};
        co_return co_await emit(session, std::move(listed));
    }
    truncate_records(networks, kMaxReportedNetworks);
    for (auto& network : networks) {
        SessionEvent changed{BouncerNetworkChangedEvent{std::move(network)}};
        // The first event that cannot be delivered ends the loop, and its outcome goes to the
        // caller; the networks after it are not reported.
        if (auto sent = co_await emit(session, std::move(changed)); !sent) {
            co_return sent;
        }
    }
    co_return ok<SessionError>();
}

// Compares whole words, ignoring ASCII case, so a name that merely begins with a listed one does
// not match.
bool is_any_of(std::string_view word, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        if (ascii::equals_ignoring_case(word, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

boost::asio::awaitable<LineOutcome> handle_batch(SessionContext& session, const Message& message) {
    const auto line = read_batch_line(message);
    if (!line) {
        co_return ok<SessionError>();
    }
    if (line->opening) {
        open_batch(session.batches, message, *line, session.bouncer_control);
        co_return ok<SessionError>();
    }
    // The result is kept in a local that is not const: the networks and targets are moved out of
    // it, while the history batch is passed by reference and has to stay alive until the awaited
    // call is done.
    auto closed = close_batch(session.batches, line->reference);
    if (auto* networks = std::get_if<ClosedNetworks>(&closed)) {
        co_return co_await report_networks(session, std::move(networks->networks));
    }
    if (auto* targets = std::get_if<ClosedTargets>(&closed)) {
        co_return co_await catch_up_targets(session, std::move(targets->targets));
    }
    if (const auto* history = std::get_if<HistoryBatch>(&closed)) {
        co_return co_await catch_up_batch_ended(session, *history);
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_bouncer(SessionContext& session,
                                                   const Message& message) {
    const auto& params = message.params;
    if (params.empty()) {
        co_return ok<SessionError>();
    }
    // Answers are looked for before the bouncer_control check below, so they are reported with or
    // without it; network notifications are taken only with it.
    if (const auto request = bouncer_request_name(params[0])) {
        if (params.size() < 2) {
            co_return ok<SessionError>();
        }
        // The empty last field marks an answer without a failure; handle_fail puts the description
        // there.
        SessionEvent answered{BouncerAnswerEvent{std::string(*request), params[1], std::nullopt}};
        co_return co_await emit(session, std::move(answered));
    }
    if (!session.bouncer_control) {
        co_return ok<SessionError>();
    }
    auto parsed = parse_bouncer_network(params);
    if (auto* network = std::get_if<BouncerNetwork>(&parsed)) {
        SessionEvent changed{BouncerNetworkChangedEvent{std::move(*network)}};
        co_return co_await emit(session, std::move(changed));
    }
    if (auto* removed = std::get_if<RemovedBouncerNetwork>(&parsed)) {
        SessionEvent gone{BouncerNetworkRemovedEvent{std::move(removed->netid)}};
        co_return co_await emit(session, std::move(gone));
    }
    co_return ok<SessionError>();
}

boost::asio::awaitable<LineOutcome> handle_fail(SessionContext& session, const Message& message) {
    const auto& params = message.params;
    // A refused history request was the catch-up's, before the dispatch.
    if (params.empty() || ascii::equals_ignoring_case(params[0], "CHATHISTORY")) {
        co_return ok<SessionError>();
    }
    if (ascii::equals_ignoring_case(params[0], "BOUNCER") && params.size() > 2) {
        if (const auto request = bouncer_request_name(params[2])) {
            // FAIL BOUNCER <code> <request> [<netid>] <description>; an added
            // network has no netid yet.
            std::string netid;
            // With four parameters the one at index 3 is already the description, so a netid is
            // read only from five up. Otherwise it stays empty.
            if (*request != "ADDNETWORK" && params.size() >= 5) {
                netid = params[3];
            }
            SessionEvent answered{
                BouncerAnswerEvent{std::string(*request), std::move(netid), params.back()}};
            co_return co_await emit(session, std::move(answered));
        }
    }
    // A BOUNCER failure gets here when it names no known request, and is then shown as text
    // instead of being reported as an answer. Failures of commands not listed are dropped.
    if (is_any_of(params[0], {"BATCH", "BOUNCER", "SETNAME"})) {
        co_return co_await emit(session, system_message_event("*", params.back()));
    }
    co_return ok<SessionError>();
}

}  // namespace vorn
