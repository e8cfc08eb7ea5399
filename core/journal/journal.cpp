// The journal task (see journal.hpp).
//
// Store tasks run one at a time, in order, on one strand of the blocking
// pool, so one journal has at most one blocking call running, and
// publication order is arrival order: an event's envelope, then its system
// lines, then the next event. Events that ask the profile something before
// they can be applied (notices, casemappings, bouncer networks, redactions)
// are handled alone, once everything before them is published. Every other
// event goes into a run with those queued behind it: the received lines and
// the system lines of a run are stored in one transaction and published
// together once it has ended, and the runs queued behind one are stored
// while it is published. A run with nothing to store never leaves the
// journal's strand.
//
// A netsplit's quits each write a line, so their lines must share
// transactions as received lines do; but each event's lines come from the
// state every event before it leaves, and the core holds back the events of
// the runs in flight. The journal therefore keeps its own copy of the state,
// which every event changes as it is taken into a run.
#include "core/journal/journal.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/secret_buffer.hpp"
#include "core/journal/message_routing.hpp"
#include "core/journal/task_answer.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "core/runtime/spawn.hpp"
#include "core/state/apply_event.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

// The member whose ignore entries filter the event's lines, if any.
const std::string* ignore_subject(const SessionEvent& event) {
    if (const auto* joined = std::get_if<MemberJoinedEvent>(&event.payload)) {
        return &joined->member.nickname;
    }
    if (const auto* left = std::get_if<MemberLeftEvent>(&event.payload)) {
        return &left->nickname;
    }
    if (const auto* kicked = std::get_if<MemberKickedEvent>(&event.payload)) {
        return &kicked->nickname;
    }
    if (const auto* quit = std::get_if<MemberQuitEvent>(&event.payload)) {
        return &quit->nickname;
    }
    return nullptr;
}

bool is_bouncer_event(const SessionEvent& event) {
    return std::holds_alternative<BouncerNetworksEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkChangedEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkRemovedEvent>(event.payload);
}

// An event whose envelope depends on a store call of its own, made before
// the event is applied: it cannot wait in a run for a shared transaction.
bool asks_the_profile_first(const SessionEvent& event) {
    const auto& payload = event.payload;
    return std::holds_alternative<NoticeEvent>(payload) ||
           std::holds_alternative<CasemappingEvent>(payload) ||
           std::holds_alternative<RedactedEvent>(payload) || is_bouncer_event(event);
}

// Notes a store answer on the event; false when the event is to be dropped
// unpublished.
bool note_answer(StoredEvent& stored, const MessageEvent& message,
                 const std::optional<MessageStoreAnswer>& answer) {
    if (!answer || answer->kind == MessageStoreAnswer::Kind::Unavailable) {
        stored.storage_failed = true;
        return true;
    }
    using Kind = MessageStoreAnswer::Kind;
    if (answer->kind == Kind::Duplicate) {
        return false;
    }
    // History played back again after its retention ran out must not
    // reappear; a live line that merely carries an old time is still shown.
    if (answer->kind == Kind::Expired && message.replayed) {
        return false;
    }
    stored.stored_id = answer->id;
    stored.storage_failed = answer->kind == Kind::StoreError;
    stored.mentioned = answer->mentioned;
    stored.monitored = answer->monitored;
    return true;
}

// Notes a system line's store answer; false when an ignore entry keeps the
// line out of its conversation.
bool note_line_answer(StoredEvent& stored, const std::optional<MessageStoreAnswer>& answer) {
    using Kind = MessageStoreAnswer::Kind;
    if (answer && answer->kind == Kind::Ignored) {
        return false;
    }
    if (answer && answer->kind == Kind::Stored) {
        stored.stored_id = answer->id;
    }
    stored.storage_failed =
        !answer || answer->kind == Kind::StoreError || answer->kind == Kind::Unavailable;
    return true;
}

// The copy of our own line may hold a password, which only the stored row
// leaves out.
void wipe_own_text(MessageToStore& line) {
    if (line.own) {
        wipe_string(line.text);
    }
}

StoredEvent unnoted(SessionEvent event) {
    return StoredEvent{std::move(event), std::nullopt, false, false, false};
}

class Journal {
public:
    // Every store task of the journal goes through one strand of the blocking
    // pool: one at a time, in the order asked, even when the next is asked
    // for before the last has ended.
    explicit Journal(JournalInputs inputs)
        : m(std::move(inputs)), m_taken(make_core_state(m.core->state_snapshot())) {
        m.blocking_pool = asio::make_strand(m.blocking_pool);
        m.options.max_shared_lines = std::max<std::size_t>(m.options.max_shared_lines, 1);
    }

    asio::awaitable<void> run() {
        std::optional<SessionEvent> next;
        for (;;) {
            std::optional<SessionEvent> event = std::exchange(next, std::nullopt);
            if (!event) {
                event = co_await m.events.receive();
            }
            if (!event) {
                break;
            }
            Run first;
            if (asks_the_profile_first(*event)) {
                std::optional<StoredEvent> stored = co_await handle(std::move(*event));
                if (!stored) {
                    continue;
                }
                take_noted(first, std::move(*stored));
            } else {
                take(first, std::move(*event));
            }
            co_await handle_runs(std::move(first), next);
        }
        finish();
    }

private:
    // Callers name the closure and move it in: g++ 12 relocates a temporary
    // that lives across a suspension bit by bit, so a closure written inline
    // in the co_await expression would carry strings that point into its old
    // place.
    template <class F>
    asio::awaitable<std::optional<std::invoke_result_t<F&>>> ask(F task) {
        return answer_of(m.blocking_pool, std::move(task));
    }

    using LineAnswers = std::optional<std::vector<MessageStoreAnswer>>;
    // One envelope of a run, in publication order: an event noted in full, or
    // a received or system line that awaits the run's store answer.
    struct RunEntry {
        enum class Kind { Noted, Received, SystemLine };
        Kind kind = Kind::Noted;
        StoredEvent stored;
    };
    // Events taken from the journal channel, not yet stored or published.
    struct Run {
        std::vector<RunEntry> entries;
        std::vector<MessageToStore> to_store;  // the lines' entries, in order
        std::size_t events = 0;
    };
    // A run handed to the store, awaiting publication; one with nothing to
    // store awaits nothing.
    struct RunInFlight {
        std::vector<RunEntry> entries;
        std::optional<OneshotReceiver<LineAnswers>> answers;
    };
    // The most runs handed to the store before the first is published. Two
    // leave the store idle whenever the journal wakes late to hand on the
    // next run, which costs lines stored one at a time a fifth of their rate;
    // more than four gained nothing measurable.
    static constexpr std::size_t kRunsInFlight = 4;

    asio::awaitable<std::optional<StoredEvent>> handle(SessionEvent event);
    void take(Run& run, SessionEvent event);
    void take_noted(Run& run, StoredEvent stored);
    std::vector<SystemLine> wanted_lines(const SessionEvent& event);
    bool is_full(const Run& run) const;
    std::optional<SessionEvent> take_queued(Run& run);
    asio::awaitable<void> handle_runs(Run first, std::optional<SessionEvent>& next);
    RunInFlight start_storing(Run run);
    void publish_run(std::vector<RunEntry> entries, const LineAnswers& answers);
    MessageToStore line_to_store(MessageEvent& message);
    asio::awaitable<void> route_notice(StoredEvent& stored);
    asio::awaitable<bool> store_message(StoredEvent& stored, MessageEvent& message);
    asio::awaitable<void> store_bouncer_event(StoredEvent& stored);
    asio::awaitable<void> redact(StoredEvent& stored, const RedactedEvent& redacted);
    void finish();

    JournalInputs m;
    // The state as every event taken so far leaves it: the core's, ahead of
    // it by the runs not yet published.
    CoreState m_taken;
};

// Whether the user wants this kind's join, part, kick, quit or rename lines;
// other kinds are always written.
bool lines_wanted(const SessionEvent& event, const SettingsHolder& holder) {
    const auto& payload = event.payload;
    const bool gated = std::holds_alternative<MemberJoinedEvent>(payload) ||
                       std::holds_alternative<MemberLeftEvent>(payload) ||
                       std::holds_alternative<MemberKickedEvent>(payload) ||
                       std::holds_alternative<MemberQuitEvent>(payload) ||
                       std::holds_alternative<MemberRenamedEvent>(payload);
    if (!gated) {
        return true;
    }
    // Read per event, so a changed switch counts from the next one on.
    const GeneralSettings settings = settings_snapshot(holder);
    if (std::holds_alternative<MemberJoinedEvent>(payload)) {
        return settings.show_join;
    }
    if (std::holds_alternative<MemberLeftEvent>(payload)) {
        return settings.show_part;
    }
    if (std::holds_alternative<MemberKickedEvent>(payload)) {
        return settings.show_kick;
    }
    if (std::holds_alternative<MemberQuitEvent>(payload)) {
        return settings.show_quit;
    }
    return settings.show_nick_change;
}

// The store calls an event needs before it can be applied; none when it is
// to be dropped unpublished.
asio::awaitable<std::optional<StoredEvent>> Journal::handle(SessionEvent event) {
    StoredEvent stored = unnoted(std::move(event));
    auto& payload = stored.event.payload;
    if (std::holds_alternative<NoticeEvent>(payload)) {
        co_await route_notice(stored);
    }
    if (const auto* change = std::get_if<CasemappingEvent>(&payload)) {
        m.casemapping = change->mapping;
        // Whatever re-keying the profile managed, the event stands as it is.
        auto task = [profile = m.profile, id = m.server_id, mapping = change->mapping] {
            return db_task_casemapping(*profile, id, mapping);
        };
        co_await ask(std::move(task));
    }
    if (auto* message = std::get_if<MessageEvent>(&payload)) {
        if (!co_await store_message(stored, *message)) {
            co_return std::nullopt;
        }
    }
    if (is_bouncer_event(stored.event)) {
        co_await store_bouncer_event(stored);
    }
    if (const auto* redacted = std::get_if<RedactedEvent>(&payload)) {
        co_await redact(stored, *redacted);
    }
    co_return std::optional<StoredEvent>(std::move(stored));
}

// A received line is stored with the run; any other event is noted as it is.
void Journal::take(Run& run, SessionEvent event) {
    if (auto* message = std::get_if<MessageEvent>(&event.payload)) {
        ++run.events;
        run.to_store.push_back(line_to_store(*message));
        run.entries.push_back(RunEntry{RunEntry::Kind::Received, unnoted(std::move(event))});
        return;
    }
    take_noted(run, unnoted(std::move(event)));
}

// The event joins the run with the system lines the state before it gives,
// then changes that state for the events after it. A line's time is the
// moment it was made, as the store stamps its own.
void Journal::take_noted(Run& run, StoredEvent stored) {
    ++run.events;
    if (const auto* renamed = std::get_if<NicknameChangedEvent>(&stored.event.payload)) {
        m.nickname = renamed->nickname;
    }
    std::vector<SystemLine> lines = wanted_lines(stored.event);
    apply_to_state(m_taken, stored);
    const std::string* member = ignore_subject(stored.event);
    for (const SystemLine& line : lines) {
        run.to_store.push_back(
            MessageToStore{m.server_id, line.buffer, std::string(kSystemSender), line.text,
                           std::nullopt, std::nullopt, m.nickname, false, false,
                           member == nullptr ? std::nullopt : std::optional<std::string>(*member)});
    }
    run.entries.push_back(RunEntry{RunEntry::Kind::Noted, std::move(stored)});
    const std::int64_t time = wall_time_ms(m.options.clock);
    for (SystemLine& line : lines) {
        run.entries.push_back(RunEntry{
            RunEntry::Kind::SystemLine,
            unnoted(SessionEvent{MessageEvent{std::string(kSystemSender), std::move(line.buffer),
                                              std::move(line.text), time, std::nullopt, false}})});
    }
}

// The event's system lines, from the state before it, that the settings let
// through.
std::vector<SystemLine> Journal::wanted_lines(const SessionEvent& event) {
    std::vector<SystemLine> lines = build_system_lines(m_taken, event);
    if (lines.empty() || !lines_wanted(event, *m.settings)) {
        return {};
    }
    return lines;
}

// A bound on how long the first envelope of a run waits to be published.
bool Journal::is_full(const Run& run) const {
    return run.events >= m.options.max_shared_lines ||
           run.to_store.size() >= m.options.max_shared_lines;
}

// Adds the events queued behind the run (a history replay, a busy channel, a
// netsplit), up to the most one transaction takes; gives the event that
// ended the run by asking the profile first, if one did.
std::optional<SessionEvent> Journal::take_queued(Run& run) {
    while (!is_full(run)) {
        auto queued = m.events.try_receive();
        if (!queued) {
            break;
        }
        if (asks_the_profile_first(*queued)) {
            return std::move(queued).value();
        }
        take(run, std::move(queued).value());
    }
    return std::nullopt;
}

// Each event as it would be handled alone, but the lines of a run are stored
// in one transaction and the run is published only once it has ended. While
// one run is stored, the events queued behind it are taken as the following
// runs and queued on the store strand, so the store goes from run to run
// without waiting for the journal to wake, and the journal publishes each run
// while the next ones are stored. The strand keeps the store calls one at a
// time and in order, and runs are published in arrival order. `next` is the
// event that ended the last run taken, handled by the caller once every run
// is published.
asio::awaitable<void> Journal::handle_runs(Run first, std::optional<SessionEvent>& next) {
    std::deque<RunInFlight> flying;
    next = take_queued(first);
    flying.push_back(start_storing(std::move(first)));
    while (!flying.empty()) {
        while (!next && flying.size() < kRunsInFlight) {
            Run following;
            next = take_queued(following);
            if (following.entries.empty()) {
                break;
            }
            flying.push_back(start_storing(std::move(following)));
        }
        RunInFlight& front = flying.front();
        LineAnswers answers = std::vector<MessageStoreAnswer>{};
        if (front.answers) {
            // Closed (the pool stopped first) counts as a task without an answer.
            std::optional<LineAnswers> answered = co_await front.answers->receive();
            answers = answered ? std::move(*answered) : LineAnswers();
        }
        publish_run(std::move(front.entries), answers);
        flying.pop_front();
    }
}

Journal::RunInFlight Journal::start_storing(Run run) {
    if (run.to_store.empty()) {
        return RunInFlight{std::move(run.entries), std::nullopt};
    }
    auto task = [profile = m.profile, stored = std::move(run.to_store),
                 clock = m.options.clock]() mutable {
        auto answers = db_task_store_messages(*profile, stored, clock);
        for (auto& line : stored) {
            wipe_own_text(line);
        }
        return answers;
    };
    return RunInFlight{std::move(run.entries), start_answer(m.blocking_pool, std::move(task))};
}

// The run's events are applied together, numbered and ordered as one by one;
// a received line dropped by the store, or a system line kept out by the
// ignore list, takes no number.
void Journal::publish_run(std::vector<RunEntry> entries, const LineAnswers& answers) {
    std::vector<StoredEvent> run;
    run.reserve(entries.size());
    std::size_t answered = 0;
    for (RunEntry& entry : entries) {
        std::optional<MessageStoreAnswer> answer;
        if (entry.kind != RunEntry::Kind::Noted) {
            if (answers) {
                answer = (*answers)[answered];
            }
            ++answered;
        }
        bool kept = true;
        switch (entry.kind) {
            case RunEntry::Kind::Noted:
                break;
            case RunEntry::Kind::Received:
                kept = note_answer(entry.stored, std::get<MessageEvent>(entry.stored.event.payload),
                                   answer);
                break;
            case RunEntry::Kind::SystemLine:
                kept = note_line_answer(entry.stored, answer);
                break;
        }
        if (kept) {
            run.push_back(std::move(entry.stored));
        }
    }
    m.core->apply_events(std::move(run));
}

// A notice goes to its sender's conversation when there is one, else to the
// server buffer; from here on it is a message like any other.
asio::awaitable<void> Journal::route_notice(StoredEvent& stored) {
    NoticeEvent notice = std::get<NoticeEvent>(std::move(stored.event.payload));
    auto task = [profile = m.profile, id = m.server_id, sender = notice.sender] {
        return db_task_buffer_exists(*profile, id, sender);
    };
    const auto exists = co_await ask(std::move(task));
    std::string target = exists == BufferExistence::Yes ? m.nickname : std::string("*");
    stored.event.payload = MessageEvent{std::move(notice.sender), std::move(target),
                                        std::move(notice.text),   notice.time,
                                        std::move(notice.msgid),  notice.replayed};
}

// A message that came without a time is timed here, on its way to the store,
// and is published with that time. So is one whose server's clock runs ahead
// of ours: the profile keeps no second later than our clock, and a line the
// page placed by the server's later time live would stand elsewhere once
// loaded from saved history. The session keeps the server's own times for
// what it asks the server.
MessageToStore Journal::line_to_store(MessageEvent& message) {
    const std::int64_t now = wall_time_ms(m.options.clock);
    if (!message.time || *message.time > now) {
        message.time = now;
    }
    const MessageRoles roles =
        message_roles(message.sender, message.target, m.nickname, m.casemapping);
    MessageToStore line{m.server_id,
                        conversation_of(message.sender, message.target, m.nickname, m.casemapping),
                        message.sender,
                        message.text,
                        message.time,
                        message.msgid,
                        m.nickname,
                        roles.own,
                        roles.channel_target};
    return line;
}

// Stores the message and notes the answer; false when the event is to be
// dropped unpublished.
asio::awaitable<bool> Journal::store_message(StoredEvent& stored, MessageEvent& message) {
    auto task = [profile = m.profile, line = line_to_store(message),
                 clock = m.options.clock]() mutable {
        auto answer = db_task_store_message(*profile, line, clock);
        wipe_own_text(line);
        return answer;
    };
    const auto answer = co_await ask(std::move(task));
    co_return note_answer(stored, message, answer);
}

asio::awaitable<void> Journal::store_bouncer_event(StoredEvent& stored) {
    auto task = [profile = m.profile, id = m.server_id, event = stored.event] {
        return db_task_bouncer_networks(*profile, id, event);
    };
    const auto status = co_await ask(std::move(task));
    stored.storage_failed = status != StoreTaskStatus::Done;
}

asio::awaitable<void> Journal::redact(StoredEvent& stored, const RedactedEvent& redacted) {
    std::string buffer =
        conversation_of(redacted.sender, redacted.target, m.nickname, m.casemapping);
    auto task = [profile = m.profile, id = m.server_id, buffer = std::move(buffer),
                 msgid = redacted.msgid] { return db_task_redact(*profile, id, buffer, msgid); };
    const auto answer = co_await ask(std::move(task));
    if (answer && answer->status == StoreTaskStatus::Done) {
        stored.stored_id = answer->id;
    } else {
        stored.storage_failed = true;
    }
}

void Journal::finish() {
    if (m.core->state_snapshot().status != SessionStatus::Disconnected) {
        m.core->apply_event(StoredEvent{SessionEvent{DisconnectedEvent{kConnectionEndedReason}},
                                        std::nullopt, false, false, false});
    }
    m.core->close_core();
}

}  // namespace

asio::awaitable<void> run_journal(JournalInputs inputs) {
    Journal journal(std::move(inputs));
    co_await journal.run();
}

std::shared_ptr<SessionCore> start_journal(Runtime& runtime, ProfileHandle profile,
                                           std::int64_t server_id, std::string nickname,
                                           Casemapping casemapping, Receiver<SessionEvent> events,
                                           SettingsHandle settings, JournalOptions options) {
    return start_journal(runtime, runtime.executor(), std::move(profile), server_id,
                         std::move(nickname), casemapping, std::move(events), std::move(settings),
                         std::move(options));
}

std::shared_ptr<SessionCore> start_journal(Runtime& runtime, const asio::any_io_executor& worker,
                                           ProfileHandle profile, std::int64_t server_id,
                                           std::string nickname, Casemapping casemapping,
                                           Receiver<SessionEvent> events, SettingsHandle settings,
                                           JournalOptions options) {
    auto core = std::make_shared<SessionCore>(initial_session_state(nickname, casemapping));
    JournalInputs inputs{std::move(nickname),
                         casemapping,
                         server_id,
                         std::move(profile),
                         core,
                         std::move(events),
                         std::move(settings),
                         runtime.blocking_executor(),
                         std::move(options)};
    spawn(asio::make_strand(worker), run_journal(std::move(inputs)));
    return core;
}

}  // namespace vorn
