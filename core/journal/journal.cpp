// The journal task (see journal.hpp).
//
// Store tasks run one at a time, in order, on one strand of the blocking
// pool, so one journal has at most one blocking call running, and
// publication order is arrival order: an event's envelope, then its system
// lines, then the next event. Only runs of received lines overlap: the runs
// queued behind one are stored while it is published. Events that need no
// store call never leave the journal's strand.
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

// A message as received: it changes no journal state before it is stored and
// makes no system line, so queued ones can be stored together.
bool is_received_line(const SessionEvent& event) {
    return std::holds_alternative<MessageEvent>(event.payload);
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

bool is_bouncer_event(const SessionEvent& event) {
    return std::holds_alternative<BouncerNetworksEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkChangedEvent>(event.payload) ||
           std::holds_alternative<BouncerNetworkRemovedEvent>(event.payload);
}

class Journal {
public:
    // Every store task of the journal goes through one strand of the blocking
    // pool: one at a time, in the order asked, even when the next is asked
    // for before the last has ended.
    explicit Journal(JournalInputs inputs) : m(std::move(inputs)) {
        m.blocking_pool = asio::make_strand(m.blocking_pool);
        m.options.max_shared_lines = std::max<std::size_t>(m.options.max_shared_lines, 1);
    }

    asio::awaitable<void> run() {
        for (;;) {
            std::optional<SessionEvent> event = co_await m.events.receive();
            if (!event) {
                break;
            }
            if (!is_received_line(*event)) {
                co_await handle(std::move(*event));
                continue;
            }
            std::vector<SessionEvent> lines;
            lines.push_back(std::move(*event));
            std::optional<SessionEvent> next = take_queued_lines(lines);
            co_await handle_lines(std::move(lines), next);
            if (next) {
                co_await handle(std::move(*next));
            }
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
    // A run of received lines handed to the store, awaiting publication.
    struct RunInFlight {
        std::vector<SessionEvent> lines;
        OneshotReceiver<LineAnswers> answers;
    };
    // The most runs handed to the store before the first is published. Two
    // leave the store idle whenever the journal wakes late to hand on the
    // next run, which costs lines stored one at a time a fifth of their rate;
    // more than four gained nothing measurable.
    static constexpr std::size_t kRunsInFlight = 4;

    asio::awaitable<void> handle(SessionEvent event);
    std::optional<SessionEvent> take_queued_lines(std::vector<SessionEvent>& lines);
    asio::awaitable<void> handle_lines(std::vector<SessionEvent> lines,
                                       std::optional<SessionEvent>& next);
    OneshotReceiver<LineAnswers> start_storing(std::vector<SessionEvent>& lines);
    void publish_run(std::vector<SessionEvent> lines, const LineAnswers& answers);
    MessageToStore line_to_store(MessageEvent& message);
    asio::awaitable<void> apply_and_publish(StoredEvent stored);
    asio::awaitable<void> route_notice(StoredEvent& stored);
    asio::awaitable<bool> store_message(StoredEvent& stored, MessageEvent& message);
    asio::awaitable<void> store_bouncer_event(StoredEvent& stored);
    asio::awaitable<void> redact(StoredEvent& stored, const RedactedEvent& redacted);
    asio::awaitable<std::vector<SystemLine>> surviving_lines(const SessionEvent& event);
    asio::awaitable<void> publish_lines(std::vector<SystemLine> lines);
    void finish();

    JournalInputs m;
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

asio::awaitable<void> Journal::handle(SessionEvent event) {
    StoredEvent stored{std::move(event), std::nullopt, false, false, false};
    auto& payload = stored.event.payload;
    if (std::holds_alternative<NoticeEvent>(payload)) {
        co_await route_notice(stored);
    }
    if (const auto* renamed = std::get_if<NicknameChangedEvent>(&payload)) {
        m.nickname = renamed->nickname;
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
            co_return;
        }
    }
    if (is_bouncer_event(stored.event)) {
        co_await store_bouncer_event(stored);
    }
    if (const auto* redacted = std::get_if<RedactedEvent>(&payload)) {
        co_await redact(stored, *redacted);
    }
    co_await apply_and_publish(std::move(stored));
}

// Applies the noted event, publishing it, then writes its system lines.
asio::awaitable<void> Journal::apply_and_publish(StoredEvent stored) {
    std::vector<SystemLine> lines = co_await surviving_lines(stored.event);
    m.core->apply_event(std::move(stored));
    co_await publish_lines(std::move(lines));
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
// and is published with that time.
MessageToStore Journal::line_to_store(MessageEvent& message) {
    if (!message.time) {
        message.time = wall_time_ms(m.options.clock);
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

// The copy of our own line may hold a password, which only the stored row
// leaves out.
void wipe_own_text(MessageToStore& line) {
    if (line.own) {
        wipe_string(line.text);
    }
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

// Adds the received lines queued behind the last of `lines` (a history
// replay, a busy channel), up to the most one transaction takes; gives the
// event that ended the run, if one did.
std::optional<SessionEvent> Journal::take_queued_lines(std::vector<SessionEvent>& lines) {
    while (lines.size() < m.options.max_shared_lines) {
        auto queued = m.events.try_receive();
        if (!queued) {
            break;
        }
        if (!is_received_line(*queued)) {
            return std::move(queued).value();
        }
        lines.push_back(std::move(queued).value());
    }
    return std::nullopt;
}

// Each line as `handle` would treat it, but the lines of a run are stored in
// one transaction and published only once it has ended. While one run is
// stored, the lines queued behind it are taken as the following runs and
// queued on the store strand, so the store goes from run to run without
// waiting for the journal to wake, and the journal publishes each run while
// the next ones are stored. The strand keeps the store calls one at a time
// and in order, and runs are published in arrival order. `next` is the event
// that ended the last run taken, handled by the caller once every run is
// published.
asio::awaitable<void> Journal::handle_lines(std::vector<SessionEvent> lines,
                                            std::optional<SessionEvent>& next) {
    std::deque<RunInFlight> flying;
    OneshotReceiver<LineAnswers> first = start_storing(lines);
    flying.push_back(RunInFlight{std::move(lines), std::move(first)});
    while (!flying.empty()) {
        while (!next && flying.size() < kRunsInFlight) {
            std::vector<SessionEvent> following;
            next = take_queued_lines(following);
            if (following.empty()) {
                break;
            }
            OneshotReceiver<LineAnswers> answers = start_storing(following);
            flying.push_back(RunInFlight{std::move(following), std::move(answers)});
        }
        // Closed (the pool stopped first) counts as a task without an answer.
        std::optional<LineAnswers> answered = co_await flying.front().answers.receive();
        publish_run(std::move(flying.front().lines),
                    answered ? std::move(*answered) : LineAnswers());
        flying.pop_front();
    }
}

OneshotReceiver<Journal::LineAnswers> Journal::start_storing(std::vector<SessionEvent>& lines) {
    std::vector<MessageToStore> stored;
    stored.reserve(lines.size());
    for (auto& event : lines) {
        stored.push_back(line_to_store(std::get<MessageEvent>(event.payload)));
    }
    auto task = [profile = m.profile, stored = std::move(stored),
                 clock = m.options.clock]() mutable {
        auto answers = db_task_store_messages(*profile, stored, clock);
        for (auto& line : stored) {
            wipe_own_text(line);
        }
        return answers;
    };
    return start_answer(m.blocking_pool, std::move(task));
}

// A received line leaves the state alone and makes no system line, so the
// kept lines of a run are applied together, numbered and ordered as one by
// one.
void Journal::publish_run(std::vector<SessionEvent> lines, const LineAnswers& answers) {
    std::vector<StoredEvent> run;
    run.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        StoredEvent stored{std::move(lines[i]), std::nullopt, false, false, false};
        const auto& message = std::get<MessageEvent>(stored.event.payload);
        const auto answer = answers ? std::optional<MessageStoreAnswer>((*answers)[i])
                                    : std::optional<MessageStoreAnswer>();
        if (note_answer(stored, message, answer)) {
            run.push_back(std::move(stored));
        }
    }
    m.core->apply_events(std::move(run));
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

// The event's system lines, from the state before it, that the settings and
// the ignore list let through.
asio::awaitable<std::vector<SystemLine>> Journal::surviving_lines(const SessionEvent& event) {
    std::vector<SystemLine> lines = m.core->system_lines_for(event);
    if (lines.empty() || !lines_wanted(event, *m.settings)) {
        co_return std::vector<SystemLine>{};
    }
    const std::string* nickname = ignore_subject(event);
    if (nickname == nullptr) {
        co_return lines;
    }
    auto task = [profile = m.profile, id = m.server_id, nickname = *nickname, lines]() mutable {
        return db_task_filter_ignored(*profile, id, nickname, std::move(lines));
    };
    auto filtered = co_await ask(std::move(task));
    co_return filtered ? std::move(*filtered) : std::move(lines);
}

asio::awaitable<void> Journal::publish_lines(std::vector<SystemLine> lines) {
    for (auto& line : lines) {
        const std::int64_t time = wall_time_ms(m.options.clock);
        auto task = [profile = m.profile, id = m.server_id, line, clock = m.options.clock] {
            return db_task_store_system_line(*profile, id, line.buffer, line.text, clock);
        };
        const auto answer = co_await ask(std::move(task));
        StoredEvent stored{
            SessionEvent{MessageEvent{"*", std::move(line.buffer), std::move(line.text), time,
                                      std::nullopt, false}},
            std::nullopt, false, false, false};
        if (answer && answer->kind == SystemLineAnswer::Kind::Stored) {
            stored.stored_id = answer->id;
        }
        stored.storage_failed = !answer || answer->kind == SystemLineAnswer::Kind::Failed;
        m.core->apply_event(std::move(stored));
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
