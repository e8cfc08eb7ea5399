// Received messages through a journal into a real profile file, with three
// subscribers draining the core, against the bare cost of the same rows
// written directly, one transaction per line or per 64 lines (the most the
// journal stores together when lines queue up behind one another), and
// against the journal's own store task called directly on runs of 1 and of
// 64 lines, which does all the profile work the journal asks for and nothing
// else. The journal is fed three ways (see `Feed`): queued, so lines share
// transactions; queued but each line alone; and one round trip at a time.
//
// Each message costs the journal a hop to the blocking pool, the history
// settings and retention checks, the insert and the mention and monitor
// tests; the direct run pays only for the insert. "sqlite_share" is the time
// SQLite itself reports for the statements run, over the wall time of the
// iteration, so the rest is the journal's own overhead. The profile lives
// under TMPDIR: run once on a disk and once on tmpfs. VORN_BENCH_SMOKE
// shrinks the run so CI only checks that it all works.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal/journal.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "tests/bench/scratch.hpp"

namespace {

using namespace vorn;
using bench::make_temp_folder;
using bench::numbered;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

std::int64_t message_count() {
    return smoke() ? 50 : 2000;
}

constexpr std::int64_t kServerId = 1;
constexpr int kSubscribers = 3;

template <class R>
void check(const R& result) {
    if (!result) {
        std::abort();
    }
}

// A fresh profile with one saved server, whose statements add their time as
// SQLite measures it to a counter.
class BenchProfile {
public:
    BenchProfile() : m_folder(make_temp_folder()) {
        auto opened = ProfileStore::open(m_folder / "profile.db");
        check(opened);
        check(opened->execute(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) VALUES "
            "(1, 'Home', 'irc.example', 6697, 'me', 1, 0)"));
        sqlite3_trace_v2(opened->connection().handle(), SQLITE_TRACE_PROFILE, &BenchProfile::traced,
                         &m_sqlite_ns);
        m_handle = make_profile_handle(std::move(opened).value());
    }
    ~BenchProfile() {
        m_handle.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchProfile(const BenchProfile&) = delete;
    BenchProfile& operator=(const BenchProfile&) = delete;

    const ProfileHandle& handle() const { return m_handle; }
    std::int64_t sqlite_ns() const { return m_sqlite_ns.load(); }

private:
    static int traced(unsigned kind, void* context, void*, void* elapsed_ns) {
        if (kind == SQLITE_TRACE_PROFILE) {
            static_cast<std::atomic<std::int64_t>*>(context)->fetch_add(
                *static_cast<sqlite3_int64*>(elapsed_ns));
        }
        return 0;
    }

    std::filesystem::path m_folder;
    std::atomic<std::int64_t> m_sqlite_ns{0};
    ProfileHandle m_handle;
};

SessionEvent channel_line(std::int64_t n, std::int64_t time_ms) {
    return SessionEvent{MessageEvent{numbered("user", n % 97), numbered("#chan", n % 10),
                                     numbered("line ", n, " about the release and nothing else"),
                                     time_ms, numbered("m", n), false}};
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

asio::awaitable<std::size_t> drain(std::shared_ptr<Subscription> subscription) {
    std::size_t seen = 0;
    for (;;) {
        Batch batch = co_await subscription->next_batch(256);
        if (batch.kind != BatchKind::Events) {
            co_return seen;
        }
        seen += batch.events.size();
    }
}

asio::awaitable<void> feed(Sender<SessionEvent> sender, std::int64_t count, std::int64_t time_ms) {
    for (std::int64_t n = 0; n < count; ++n) {
        // Named first: g++ 12 mishandles some temporaries that live across a
        // suspension.
        SessionEvent event = channel_line(n, time_ms);
        check(co_await sender.send(std::move(event)));
    }
}

// Sends one line at a time, each only once `paced` has received the one
// before it, so no two lines are ever queued together: the path of a live
// channel, one transaction per line. Gives how many envelopes it saw.
asio::awaitable<std::size_t> feed_paced(Sender<SessionEvent> sender,
                                        std::shared_ptr<Subscription> paced, std::int64_t count,
                                        std::int64_t time_ms) {
    std::size_t seen = 0;
    for (std::int64_t n = 0; n < count; ++n) {
        SessionEvent event = channel_line(n, time_ms);
        check(co_await sender.send(std::move(event)));
        while (seen < static_cast<std::size_t>(n) + 1) {
            Batch batch = co_await paced->next_batch(256);
            if (batch.kind != BatchKind::Events) {
                co_return seen;
            }
            seen += batch.events.size();
        }
    }
    co_return seen;
}

// How the lines reach the journal.
enum class Feed {
    // As fast as the channel takes them: queued lines share transactions of
    // up to 64, as in a history replay.
    Queued = 0,
    // Each only once a subscriber has the one before: the round trip of one
    // line, from the sender to a subscriber.
    RoundTrip = 1,
    // As fast as the channel takes them, but every line in a transaction of
    // its own: what the journal sustains on a live channel that never lets
    // lines queue into shared transactions.
    QueuedAlone = 2,
};

// One iteration: every message through the journal and to every subscriber.
void run_journal_once(benchmark::State& state, std::int64_t count, Feed mode,
                      double& sqlite_share) {
    const bool one_at_a_time = mode == Feed::RoundTrip;
    BenchProfile profile;
    Runtime runtime(RuntimeOptions{4, 2});
    auto [sender, receiver] = make_journal_channel();
    JournalOptions options;
    if (mode == Feed::QueuedAlone) {
        options.max_shared_lines = 1;
    }
    auto core = start_journal(runtime, profile.handle(), kServerId, "me", Casemapping::Rfc1459,
                              std::move(receiver), make_settings_holder(), options);
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    for (int i = 0; i < kSubscribers; ++i) {
        subscriptions.push_back(core->subscribe(static_cast<std::size_t>(count) + 16).subscription);
    }
    // When pacing, the first subscriber is the sender's own.
    std::vector<std::future<std::size_t>> readers;
    for (std::size_t i = one_at_a_time ? 1 : 0; i < subscriptions.size(); ++i) {
        readers.push_back(
            asio::co_spawn(runtime.make_strand(), drain(subscriptions[i]), asio::use_future));
    }
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t sqlite_before = profile.sqlite_ns();
    if (one_at_a_time) {
        const std::size_t seen =
            asio::co_spawn(runtime.make_strand(),
                           feed_paced(std::move(sender), subscriptions.front(), count, now_ms()),
                           asio::use_future)
                .get();
        if (seen != static_cast<std::size_t>(count)) {
            state.SkipWithError("the sender's subscriber missed envelopes");
        }
    } else {
        asio::co_spawn(runtime.make_strand(), feed(std::move(sender), count, now_ms()),
                       asio::use_future)
            .get();
    }
    for (auto& reader : readers) {
        // Every message and the journal's closing disconnect.
        if (reader.get() != static_cast<std::size_t>(count) + 1) {
            state.SkipWithError("a subscriber missed envelopes");
        }
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    sqlite_share = static_cast<double>(profile.sqlite_ns() - sqlite_before) /
                   static_cast<double>(std::chrono::nanoseconds(wall).count());
    state.SetIterationTime(std::chrono::duration<double>(wall).count());
}

// Lines a second, and SQLite's mean share of the wall time.
void report_rate(benchmark::State& state, std::int64_t count, double share_sum) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["sqlite_share"] = share_sum / static_cast<double>(state.iterations());
}

// The argument is a `Feed`.
void BM_JournalMessages(benchmark::State& state) {
    const std::int64_t count = message_count();
    double share = 0;
    double share_sum = 0;
    for (auto _ : state) {
        run_journal_once(state, count, static_cast<Feed>(state.range(0)), share);
        share_sum += share;
    }
    report_rate(state, count, share_sum);
}

// Times an iteration of a direct run from `start`, adding SQLite's share of it.
void end_iteration(benchmark::State& state, const BenchProfile& profile,
                   std::chrono::steady_clock::time_point start, double& share_sum) {
    const auto wall = std::chrono::steady_clock::now() - start;
    share_sum += static_cast<double>(profile.sqlite_ns()) /
                 static_cast<double>(std::chrono::nanoseconds(wall).count());
    state.SetIterationTime(std::chrono::duration<double>(wall).count());
}

void BM_DirectInserts(benchmark::State& state) {
    const std::int64_t count = message_count();
    const std::int64_t per_transaction = state.range(0);
    double share_sum = 0;
    for (auto _ : state) {
        BenchProfile profile;
        auto guard = profile.handle()->lock();
        ProfileStore& store = **guard;
        std::optional<Transaction> transaction;
        auto insert = store.prepare(
            "INSERT OR IGNORE INTO messages(server_id, buffer, sender, text, created_at, msgid) "
            "VALUES (?1,?2,?3,?4,?5,?6)");
        check(insert);
        const std::int64_t created_at = now_ms() / 1000;
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t n = 0; n < count; ++n) {
            if (per_transaction > 1 && n % per_transaction == 0) {
                if (transaction) {
                    check(transaction->commit());
                }
                transaction.reset();
                auto begun = store.begin(TransactionKind::Immediate);
                check(begun);
                transaction.emplace(std::move(begun).value());
            }
            insert->reset();
            insert->bind(1, kServerId)
                .bind(2, numbered("#chan", n % 10))
                .bind(3, numbered("user", n % 97))
                .bind(4, numbered("line ", n, " about the release and nothing else"))
                .bind(5, created_at)
                .bind(6, numbered("m", n));
            check(insert->run());
        }
        if (transaction) {
            check(transaction->commit());
        }
        end_iteration(state, profile, start, share_sum);
    }
    report_rate(state, count, share_sum);
}

// The profile's share of the journal's work: the store task of a run, called
// in a loop on one thread, with no channel, hop or subscriber.
void BM_StoreTaskRuns(benchmark::State& state) {
    const std::int64_t count = message_count();
    const std::int64_t per_run = state.range(0);
    double share_sum = 0;
    for (auto _ : state) {
        BenchProfile profile;
        const std::int64_t time_ms = now_ms();
        const auto start = std::chrono::steady_clock::now();
        std::vector<MessageToStore> run;
        for (std::int64_t n = 0; n < count; ++n) {
            auto message = std::get<MessageEvent>(channel_line(n, time_ms).payload);
            run.push_back(MessageToStore{kServerId, message.target, message.sender, message.text,
                                         message.time, message.msgid, "me", false, true});
            if (static_cast<std::int64_t>(run.size()) == per_run || n + 1 == count) {
                const auto answers = db_task_store_messages(*profile.handle(), run);
                if (answers.front().kind != MessageStoreAnswer::Kind::Stored) {
                    state.SkipWithError("a line was not stored");
                }
                run.clear();
            }
        }
        end_iteration(state, profile, start, share_sum);
    }
    report_rate(state, count, share_sum);
}

BENCHMARK(BM_DirectInserts)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreTaskRuns)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalMessages)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
