// The store tasks of the IRC side (see store_tasks.hpp).
#include "core/profile/tasks/store_tasks.hpp"

#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/casemapping_change.hpp"
#include "core/profile/history/conversations.hpp"
#include "core/profile/history/feeds.hpp"
#include "core/profile/servers/bouncer_networks.hpp"
#include "core/profile/servers/ignores.hpp"
#include "core/profile/settings/rule_documents.hpp"

namespace vorn {
namespace {

MessageStoreAnswer::Kind answer_kind(StoreOutcome::Kind outcome) {
    switch (outcome) {
        case StoreOutcome::Kind::Stored:
            return MessageStoreAnswer::Kind::Stored;
        case StoreOutcome::Kind::HistoryOff:
            return MessageStoreAnswer::Kind::HistoryOff;
        case StoreOutcome::Kind::Duplicate:
            return MessageStoreAnswer::Kind::Duplicate;
        case StoreOutcome::Kind::Expired:
            return MessageStoreAnswer::Kind::Expired;
    }
    return MessageStoreAnswer::Kind::StoreError;
}

// The sender of the client's own lines never mentions or is monitored.
bool from_people(const MessageToStore& message) {
    return message.channel_target && message.sender != kSystemSender;
}

// What the rule tests and ignore checks of a run of lines read once inside
// its transaction: the server's name, both rule sets and the ignore entries.
// A failed read stays failed for the run, as it would for each line.
struct RuleRun {
    std::optional<Result<std::string, ProfileError>> name;
    std::optional<Result<MentionRules, ProfileError>> mention_rules;
    std::optional<Result<MonitorRules, ProfileError>> monitor_rules;
    std::optional<Result<ServerIgnores, ProfileError>> ignores;
};

template <class T, class Load>
const Result<T, ProfileError>& read_once(std::optional<Result<T, ProfileError>>& slot, Load load) {
    if (!slot) {
        slot.emplace(load());
    }
    return *slot;
}

// Sets the two flags; a failed read leaves a flag false.
void test_rules(ProfileStore& store, const MessageToStore& message, MessageStoreAnswer& answer,
                StoreRun& store_run, RuleRun& run) {
    const auto& name = read_once(run.name, [&] { return server_name(store, message.server_id); });
    if (!name) {
        return;
    }
    const auto mapping = line_casemapping(store, message.server_id, store_run);
    if (!mapping) {
        return;
    }
    const RuleContext context{*name, message.buffer, message.sender, message.nickname, *mapping};
    if (!message.own) {
        const auto& rules = read_once(run.mention_rules, [&] { return load_mention_rules(store); });
        answer.mentioned = rules && is_mention(*rules, context, message.text);
    }
    const auto& rules = read_once(run.monitor_rules, [&] { return load_monitor_rules(store); });
    answer.monitored = rules && channel_is_monitored(*rules, context);
}

// Whether an ignore entry keeps the system line out of its conversation; the
// entries compare under the casemapping the line is stored with.
bool ignored(ProfileStore& store, const MessageToStore& message, StoreRun& store_run,
             RuleRun& run) {
    if (!message.about_member) {
        return false;
    }
    const auto& ignores = read_once(run.ignores, [&]() -> Result<ServerIgnores, ProfileError> {
        auto mapping = line_casemapping(store, message.server_id, store_run);
        if (!mapping) {
            return fail(std::move(mapping).error());
        }
        auto entries = list_ignore_entries(store, message.server_id);
        if (!entries) {
            return fail(std::move(entries).error());
        }
        return ServerIgnores{*mapping, std::move(entries).value()};
    });
    return ignores && ignores->match(*message.about_member, message.buffer);
}

// Storing and the tests share one transaction: one commit per received
// line, and the tests read the rules as of the same moment. Without the
// transaction (it could not begin) nothing is written and only the tests run.
// Inside a caller's transaction (a run of lines) the line takes none of its
// own: the tests only read, and storing keeps a failed line's writes apart.
MessageStoreAnswer store_and_test(ProfileStore& store, const MessageToStore& message,
                                  const WallClock& clock, StoreRun& store_run, RuleRun& rule_run) {
    MessageStoreAnswer answer;
    answer.kind = MessageStoreAnswer::Kind::StoreError;
    const bool shared = store.connection().in_transaction();
    std::optional<Transaction> own;
    if (!shared) {
        if (auto begun = store.begin(TransactionKind::Immediate)) {
            own.emplace(std::move(begun).value());
        }
    }
    if (ignored(store, message, store_run, rule_run)) {
        answer.kind = MessageStoreAnswer::Kind::Ignored;
        return answer;
    }
    if (shared || own) {
        auto outcome =
            insert_message(store,
                           LineToStore{message.server_id, message.buffer, message.sender,
                                       message.text, message.time, message.msgid, message.own},
                           clock, store_run);
        if (outcome) {
            answer.kind = answer_kind(outcome->kind);
            if (outcome->kind == StoreOutcome::Kind::Stored) {
                answer.id = outcome->id;
            }
        }
    }
    if (from_people(message)) {
        test_rules(store, message, answer, store_run, rule_run);
    }
    if (own && !own->commit() && answer.kind == MessageStoreAnswer::Kind::Stored) {
        answer.kind = MessageStoreAnswer::Kind::StoreError;
        answer.id.reset();
    }
    return answer;
}

MessageStoreAnswer store_and_test(ProfileStore& store, const MessageToStore& message,
                                  const WallClock& clock) {
    StoreRun store_run;
    RuleRun rule_run;
    return store_and_test(store, message, clock, store_run, rule_run);
}

StoreTaskStatus status_of(const Result<void, ProfileError>& done) {
    return done ? StoreTaskStatus::Done : StoreTaskStatus::StoreError;
}

StoreTaskStatus mirror_bouncer_event(ProfileStore& store, std::int64_t server_id,
                                     const SessionEvent& event) {
    return std::visit(
        [&](const auto& payload) {
            using Kind = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Kind, BouncerNetworksEvent>) {
                return status_of(sync_bouncer_networks(
                    store, server_id, std::span<const BouncerNetwork>(payload.networks)));
            } else if constexpr (std::is_same_v<Kind, BouncerNetworkChangedEvent>) {
                return status_of(
                    upsert_bouncer_network_in_transaction(store, server_id, payload.network));
            } else if constexpr (std::is_same_v<Kind, BouncerNetworkRemovedEvent>) {
                return status_of(remove_bouncer_network(store, server_id, payload.netid));
            } else {
                return StoreTaskStatus::Done;
            }
        },
        event.payload);
}

bool is_bouncer_listing_event(const SessionEvent& event) {
    return std::holds_alternative<BouncerNetworksEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkChangedEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkRemovedEvent>(event.payload);
}

}  // namespace

Casemapping saved_casemapping(ProfileDatabase& database, std::int64_t server_id) {
    const auto saved = with_open_store(
        database, [&](ProfileStore& store) { return server_casemapping(store, server_id); });
    return saved && *saved ? saved->value() : Casemapping::Rfc1459;
}

BufferExistence db_task_buffer_exists(ProfileDatabase& database, std::int64_t server_id,
                                      std::string_view sender) {
    auto exists = with_open_store(database, [&](ProfileStore& store) {
        return sql::in_transaction(store, TransactionKind::Deferred,
                                   [&] { return buffer_exists(store, server_id, sender); });
    });
    if (!exists || !*exists) {
        return BufferExistence::Unavailable;
    }
    return exists->value() ? BufferExistence::Yes : BufferExistence::No;
}

StoreTaskStatus db_task_casemapping(ProfileDatabase& database, std::int64_t server_id,
                                    Casemapping mapping) {
    auto status = with_open_store(database, [&](ProfileStore& store) {
        return status_of(apply_casemapping(store, server_id, mapping));
    });
    return status.value_or(StoreTaskStatus::Unavailable);
}

MessageStoreAnswer db_task_store_message(ProfileDatabase& database, const MessageToStore& message,
                                         const WallClock& clock) {
    auto answer = with_open_store(
        database, [&](ProfileStore& store) { return store_and_test(store, message, clock); });
    return answer.value_or(MessageStoreAnswer{});
}

std::vector<MessageStoreAnswer> db_task_store_messages(ProfileDatabase& database,
                                                       const std::vector<MessageToStore>& messages,
                                                       const WallClock& clock) {
    // A lone line's transaction is its own: a savepoint inside it would add
    // a round of statements and change nothing.
    if (messages.size() == 1) {
        return {db_task_store_message(database, messages.front(), clock)};
    }
    auto answers = with_open_store(database, [&](ProfileStore& store) {
        std::vector<MessageStoreAnswer> stored;
        stored.reserve(messages.size());
        auto transaction = store.begin(TransactionKind::Immediate);
        bool shared = transaction.has_value();
        // What the shared transaction held is lost: none of it is written.
        const auto lose_shared = [&] {
            shared = false;
            for (auto& answer : stored) {
                if (answer.kind == MessageStoreAnswer::Kind::Stored) {
                    answer.kind = MessageStoreAnswer::Kind::StoreError;
                    answer.id.reset();
                }
            }
        };
        // Reads shared by the lines hold only while the shared transaction
        // does; a line in a transaction of its own reads afresh.
        StoreRun store_run;
        RuleRun rule_run;
        for (const auto& message : messages) {
            if (shared) {
                stored.push_back(store_and_test(store, message, clock, store_run, rule_run));
            } else {
                stored.push_back(store_and_test(store, message, clock));
            }
            // Some errors make SQLite roll back the whole transaction; the
            // lines after them then run in transactions of their own.
            if (shared && !store.connection().in_transaction()) {
                lose_shared();
                transaction->rollback();
            }
        }
        if (shared && !transaction->commit()) {
            lose_shared();
        }
        return stored;
    });
    return answers ? std::move(*answers) : std::vector<MessageStoreAnswer>(messages.size());
}

StoreTaskStatus db_task_bouncer_networks(ProfileDatabase& database, std::int64_t server_id,
                                         const SessionEvent& event) {
    // The bound notice arrives on a network's own connection, whose id is no
    // bouncer's: syncing an empty listing there would have nothing to do, and
    // on a top-level bouncer it would archive every network.
    if (!is_bouncer_listing_event(event)) {
        return StoreTaskStatus::Done;
    }
    auto status = with_open_store(database, [&](ProfileStore& store) {
        return mirror_bouncer_event(store, server_id, event);
    });
    return status.value_or(StoreTaskStatus::Unavailable);
}

RedactAnswer db_task_redact(ProfileDatabase& database, std::int64_t server_id,
                            std::string_view buffer, std::string_view msgid) {
    auto redacted = with_open_store(database, [&](ProfileStore& store) {
        return sql::in_transaction(store, TransactionKind::Immediate,
                                   [&] { return redact_message(store, server_id, buffer, msgid); });
    });
    if (!redacted) {
        return RedactAnswer{StoreTaskStatus::Unavailable, std::nullopt};
    }
    if (!*redacted) {
        return RedactAnswer{StoreTaskStatus::StoreError, std::nullopt};
    }
    return RedactAnswer{StoreTaskStatus::Done, redacted->value()};
}

void db_task_save_sts_policy(const SaveStsPolicy& save, std::uint16_t port,
                             std::uint64_t duration_seconds) {
    save(port, duration_seconds);
}

CatchUp db_task_catch_up_server_buffer(const HistoryCatchUpPoint& catch_up_point) {
    return catch_up_point(kSystemSender);
}

CatchUp db_task_catch_up_buffer(const HistoryCatchUpPoint& catch_up_point,
                                std::string_view buffer) {
    return catch_up_point(buffer);
}

std::vector<CatchUpTarget> db_task_catch_up_targets(const HistoryCatchUpPoint& catch_up_point,
                                                    std::vector<CatchUpTarget> targets) {
    return select_catch_up_targets(catch_up_point, std::move(targets));
}

std::vector<CatchUpTarget> select_catch_up_targets(const HistoryCatchUpPoint& catch_up_point,
                                                   std::vector<CatchUpTarget> targets) {
    std::vector<CatchUpTarget> kept;
    for (auto& entry : targets) {
        const CatchUp answer = catch_up_point(entry.target);
        if (answer.kind == CatchUp::Kind::SavingOff) {
            continue;
        }
        if (answer.kind == CatchUp::Kind::Time) {
            if (entry.time_ms && answer.time_ms >= *entry.time_ms) {
                continue;
            }
            kept.push_back(CatchUpTarget{std::move(entry.target), answer.time_ms});
        } else {
            kept.push_back(CatchUpTarget{std::move(entry.target), std::nullopt});
        }
    }
    return kept;
}

}  // namespace vorn
