// The batches a server opens and closes and the lines it puts in them are
// outside input, and so are the history answers that move the catch-up on.
// The input is a run of IRC lines, one per "\n", handled the way the
// session's preparation and dispatch handle them. Beyond not crashing:
// every table stays within its bound, a joined multiline text within its
// byte limit, no conversation is asked for more than ten times, and every
// request the catch-up writes is exactly one IRC line that reads back as a
// CHATHISTORY command.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/message.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/server_values.hpp"
#include "core/session/history/batch_tables.hpp"
#include "core/session/history/catch_up_state.hpp"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_request(const std::optional<std::string>& line) {
    if (!line) {
        return;
    }
    check(line->size() > 2 && line->ends_with("\r\n"));
    const std::string_view body(line->data(), line->size() - 2);
    check(body.find_first_of("\r\n") == std::string_view::npos);
    auto parsed = vorn::parse_message(body);
    check(parsed.has_value() && parsed->command == "CHATHISTORY");
}

void check_bounds(const vorn::BatchTables& tables, const vorn::CatchUpState& state) {
    check(tables.multiline.size() <= vorn::kMaxOpenMultilineBatches);
    for (const auto& [reference, batch] : tables.multiline) {
        check(batch.text.size() <= vorn::kMaxMultilineBytes);
    }
    check(tables.history_refs.size() <= vorn::kMaxNestedHistoryBatches);
    check(!tables.targets || tables.targets->entries.size() <= vorn::kMaxHistoryTargets);
    check(!tables.networks || tables.networks->entries.size() <= vorn::kMaxCollectedNetworks);
    for (const auto& [buffer, request] : state.requests) {
        check(request.made >= 1 && request.made <= vorn::kMaxHistoryRequests);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    vorn::BatchTables tables;
    vorn::CatchUpState state;
    const vorn::CatchUpSettings settings{vorn::Casemapping::Rfc1459, 2, true};
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view text = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        auto parsed = vorn::parse_message(text);
        if (!parsed) {
            continue;
        }
        std::optional<std::string> batch = vorn::batch_tag_value(parsed->tags);
        auto multiline = vorn::collect_multiline(tables, *parsed, batch);
        if (multiline.consumed) {
            check_bounds(tables, state);
            continue;
        }
        if (multiline.joined) {
            check(multiline.joined->params.size() == 2);
            check(multiline.joined->params[1].size() <= vorn::kMaxMultilineBytes);
            batch = vorn::batch_tag_value(multiline.joined->tags);
        }
        const vorn::Message& message = multiline.joined ? *multiline.joined : *parsed;
        if (vorn::collect_listing(tables, message, batch)) {
            check_bounds(tables, state);
            continue;
        }
        vorn::HistoryLineFacts facts{std::nullopt, std::nullopt, "me", vorn::Casemapping::Rfc1459};
        if (const auto time = vorn::first_tag(message, "time")) {
            facts.server_time = vorn::parse_server_time(*time);
        }
        if (const auto msgid = vorn::first_tag(message, "msgid")) {
            facts.msgid = std::string(*msgid);
        }
        const auto history = vorn::follow_history(tables, message, batch, facts);
        if (!history.consumed) {
            if (const auto line = vorn::read_batch_line(message)) {
                if (line->opening) {
                    vorn::open_batch(tables, message, *line, true);
                } else {
                    auto closed = vorn::close_batch(tables, line->reference);
                    if (const auto* ended = std::get_if<vorn::HistoryBatch>(&closed)) {
                        check_request(vorn::history_batch_ended(state, *ended, settings));
                    } else if (auto* listed = std::get_if<vorn::ClosedTargets>(&closed)) {
                        std::vector<vorn::CatchUpTarget> targets;
                        for (auto& target : listed->targets) {
                            targets.push_back({std::move(target.name), target.latest});
                        }
                        check_request(vorn::queue_catch_up(state, std::move(targets), settings));
                    }
                }
            } else if (message.command == "JOIN" && !message.params.empty()) {
                check_request(vorn::channel_history_request(
                    state, message.params[0], vorn::CatchUp{vorn::CatchUp::Kind::NoTime, 0},
                    settings));
            } else if (message.command == "FAIL") {
                check_request(vorn::history_request_failed(state, settings));
            }
        }
        check_bounds(tables, state);
    }
    return 0;
}
