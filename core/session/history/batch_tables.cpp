/*
 * Follows open IRCv3 batches line by line, with all state in the BatchTables the caller passes in.
 * Multiline batches are opened, filled and closed by collect_multiline alone. The other kinds are
 * opened by open_batch, filled by collect_listing or follow_history and handed over by
 * close_batch. BATCH lines are recognised by their signed reference, other lines by their batch
 * tag.
 */
#include "core/session/history/batch_tables.hpp"

#include "core/base/ascii.hpp"
#include "core/irc/bouncer_attributes.hpp"
#include "core/irc/ctcp.hpp"
#include "core/irc/names.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/server_values.hpp"

namespace vorn {
namespace {

bool is_message_command(std::string_view command) {
    return command == "PRIVMSG" || command == "NOTICE";
}

// Lines that are no message or carry no text add nothing. Once `too_long` is set, even a line that
// would fit is skipped, so the kept text is a beginning without gaps.
void add_multiline_line(IncomingMultiline& batch, const Message& message) {
    if (!is_message_command(message.command) || batch.too_long || message.params.size() < 2) {
        return;
    }
    const std::string& text = message.params[1];
    // Lines "a" and "b" and then "c" with the concat tag give "a", a line feed and "bc".
    const bool separated = batch.count > 0 && !first_tag(message, "draft/multiline-concat");
    // The line feed counts too: the joined text never passes its bound.
    if (batch.text.size() + (separated ? 1 : 0) + text.size() > kMaxMultilineBytes) {
        batch.too_long = true;
        return;
    }
    if (separated) {
        batch.text += '\n';
    }
    batch.text += text;
    ++batch.count;
    batch.any_notice = batch.any_notice || message.command == "NOTICE";
}

// The PRIVMSG or NOTICE that stands for a closed multiline batch: the
// opening line's tags and source, so its server time and msgid.
Message joined_message(IncomingMultiline batch) {
    // params[2] is the target after the reference and the type; collect_multiline opens no batch
    // without it.
    Message joined;
    joined.tags = std::move(batch.opening.tags);
    joined.source = std::move(batch.opening.source);
    joined.command = batch.any_notice ? "NOTICE" : "PRIVMSG";
    joined.params = {std::move(batch.opening.params[2]), std::move(batch.text)};
    return joined;
}

}  // namespace

// The views in the result point into `message`, which must outlive them. The size check also turns
// away a bare "+" and makes front() valid.
std::optional<BatchLine> read_batch_line(const Message& message) {
    if (message.command != "BATCH" || message.params.empty() || message.params[0].size() < 2) {
        return std::nullopt;
    }
    const std::string_view reference = message.params[0];
    if (reference.front() != '+' && reference.front() != '-') {
        return std::nullopt;
    }
    BatchLine line;
    line.opening = reference.front() == '+';
    line.reference = reference.substr(1);
    if (line.opening && message.params.size() >= 2) {
        line.type = message.params[1];
    }
    return line;
}

MultilineStep collect_multiline(BatchTables& tables, const Message& message,
                                const std::optional<std::string>& batch) {
    // The tag is looked at first, so whatever carries an open batch's tag is consumed, even when
    // it adds no text.
    if (batch) {
        if (const auto open = tables.multiline.find(*batch); open != tables.multiline.end()) {
            add_multiline_line(open->second, message);
            return MultilineStep{true, std::nullopt};
        }
    }
    const auto line = read_batch_line(message);
    if (!line) {
        return {};
    }
    if (line->opening) {
        // A refused opening leaves no entry, so the lines tagged with its reference pass through
        // unchanged too.
        if (batch || !ascii::equals_ignoring_case(line->type, "draft/multiline") ||
            message.params.size() <= line->first_param ||
            tables.multiline.size() >= kMaxOpenMultilineBatches) {
            return {};
        }
        IncomingMultiline opened;
        opened.opening = message;
        tables.multiline.insert_or_assign(std::string(line->reference), std::move(opened));
        return MultilineStep{true, std::nullopt};
    }
    const auto open = tables.multiline.find(std::string(line->reference));
    if (open == tables.multiline.end()) {
        return {};
    }
    // The batch is moved out before the erase, which invalidates `open`.
    IncomingMultiline closed = std::move(open->second);
    tables.multiline.erase(open);
    if (closed.count == 0) {
        return MultilineStep{true, std::nullopt};
    }
    // Not consumed: the joined message goes on in place of the closing line.
    return MultilineStep{false, joined_message(std::move(closed))};
}

bool collect_listing(BatchTables& tables, const Message& message,
                     const std::optional<std::string>& batch) {
    if (!batch) {
        return false;
    }
    const auto& params = message.params;
    if (tables.targets && tables.targets->reference == *batch) {
        auto& targets = tables.targets->entries;
        // Wanted are exactly "TARGETS", a name and a time. A line that is malformed or beyond the
        // bound is dropped but still consumed below.
        if (message.command == "CHATHISTORY" && params.size() == 3 &&
            ascii::equals_ignoring_case(params[0], "TARGETS") &&
            targets.size() < kMaxHistoryTargets) {
            targets.push_back(HistoryTarget{params[1], parse_server_time(params[2])});
        }
        return true;
    }
    if (tables.networks && tables.networks->reference == *batch) {
        auto& networks = tables.networks->entries;
        if (message.command == "BOUNCER" && networks.size() < kMaxCollectedNetworks) {
            auto parsed = parse_bouncer_network(params);
            // Results of the parser other than a network are dropped.
            if (auto* network = std::get_if<BouncerNetwork>(&parsed)) {
                networks.push_back(std::move(*network));
            }
        }
        return true;
    }
    return false;
}

HistoryStep follow_history(BatchTables& tables, const Message& message,
                           const std::optional<std::string>& batch, const HistoryLineFacts& facts) {
    HistoryStep step;
    if (!batch) {
        return step;
    }
    // A nested reference leads straight to its history batch, so a single lookup serves lines at
    // either level.
    const auto nested = tables.history_refs.find(*batch);
    const std::string& reference = nested != tables.history_refs.end() ? nested->second : *batch;
    const auto record = tables.history.find(reference);
    if (record == tables.history.end()) {
        return step;
    }
    step.in_history = true;
    step.consumed = true;
    if (const auto line = read_batch_line(message)) {
        if (!line->opening) {
            tables.history_refs.erase(std::string(line->reference));
        } else if (tables.history_refs.size() < kMaxNestedHistoryBatches) {
            // The key of the outer batch is stored, not the tag of this line, which keeps deeper
            // nesting one step away from the history as well.
            tables.history_refs.insert_or_assign(std::string(line->reference), record->first);
        }
        return step;
    }
    if (!is_message_command(message.command)) {
        return step;
    }
    HistoryBatch& history = record->second;
    const auto& params = message.params;
    // In a batch for Alice, a line to "ALICE" keeps its target, while one to "OldNick" is
    // redirected to our present nickname. Channel batches are left as they are.
    if (!params.empty() && !has_channel_prefix(history.target) &&
        !names_equal(params[0], history.target, facts.casemapping)) {
        step.target = std::string(facts.own_nickname);
    }
    ++history.count;
    // The newest time is kept even when lines arrive out of order; a line without a time changes
    // nothing.
    if (facts.server_time && (!history.latest || *history.latest <= *facts.server_time)) {
        history.latest = facts.server_time;
    }
    history.last_msgid = facts.msgid;
    // CTCP that parse_ctcp reads is held back here, after it has been counted above.
    step.consumed = params.size() >= 2 && parse_ctcp(params[1]).has_value();
    return step;
}

void open_batch(BatchTables& tables, const Message& message, const BatchLine& line,
                bool bouncer_mode) {
    if (!line.opening) {
        return;
    }
    std::string reference(line.reference);
    if (ascii::equals_ignoring_case(line.type, "CHATHISTORY")) {
        // Without a target no history is opened.
        if (message.params.size() > line.first_param) {
            HistoryBatch opened;
            opened.target = message.params[line.first_param];
            tables.history.insert_or_assign(std::move(reference), std::move(opened));
        }
    } else if (ascii::equals_ignoring_case(line.type, "draft/chathistory-targets")) {
        // There is room for one list of this kind: a new opening replaces the old list, whose
        // reference then matches nothing.
        tables.targets = CollectingBatch<HistoryTarget>{std::move(reference), {}};
    } else if (ascii::equals_ignoring_case(line.type, "soju.im/bouncer-networks") && bouncer_mode) {
        tables.networks = CollectingBatch<BouncerNetwork>{std::move(reference), {}};
    }
}

// The batch leaves its table as it is handed over, so closing the same reference again gives
// monostate, as does an unknown one.
ClosedBatch close_batch(BatchTables& tables, std::string_view reference) {
    if (tables.networks && tables.networks->reference == reference) {
        ClosedNetworks closed{std::move(tables.networks->entries)};
        tables.networks.reset();
        return closed;
    }
    if (tables.targets && tables.targets->reference == reference) {
        ClosedTargets closed{std::move(tables.targets->entries)};
        tables.targets.reset();
        return closed;
    }
    if (const auto record = tables.history.find(std::string(reference));
        record != tables.history.end()) {
        HistoryBatch closed = std::move(record->second);
        tables.history.erase(record);
        return closed;
    }
    return std::monostate{};
}

}  // namespace vorn
