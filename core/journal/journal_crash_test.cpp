// Crash safety of runs: a child process runs a journal through a burst that
// mixes received lines with member events and their system lines, and is
// killed with SIGKILL once its subscriber has received a given number of
// stored lines. The profile it leaves must hold a prefix of what an uncut run
// stores, and every line whose envelope the subscriber received. The burst
// reaches the journal only a little ahead of the lines the parent has read,
// so that every cut kills the child while it still has the burst to store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/journal/journal.hpp"
#include "core/runtime/spawn.hpp"
#include "tests/support/profile_test_support.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/subscribed_journal.hpp"
#include "tests/support/temp_folder.hpp"

// Named apart: the unity build puts this file beside the journal's other tests.
namespace vorn::journal_crash {
namespace {

constexpr std::int64_t kServer = 1;
constexpr int kSpeakers = 600;
// Events the child may send beyond those the parent has granted: enough for
// the joins and member lists that store no line, and few enough that the
// latest cut leaves events of the burst unsent.
constexpr std::size_t kLead = 32;

Member member(std::string nickname) {
    return Member{std::move(nickname), "", "", "", false, false, ""};
}

// Two channels sharing half their members; then, per member, a line said,
// the member's quit (one line in each channel they were in), now and then a
// newcomer's join and a mode change. Every stored line differs.
std::vector<SessionEvent> burst() {
    std::vector<Member> a_members{member("op")};
    std::vector<Member> b_members;
    for (int i = 0; i < kSpeakers; ++i) {
        a_members.push_back(member("m" + std::to_string(i)));
        if (i % 2 == 0) {
            b_members.push_back(member("m" + std::to_string(i)));
        }
    }
    std::vector<SessionEvent> events{SessionEvent{JoinedEvent{"#a"}},
                                     SessionEvent{JoinedEvent{"#b"}},
                                     SessionEvent{MembersEvent{"#a", std::move(a_members)}},
                                     SessionEvent{MembersEvent{"#b", std::move(b_members)}}};
    for (int i = 0; i < kSpeakers; ++i) {
        const std::string n = std::to_string(i);
        events.push_back(
            SessionEvent{MessageEvent{"op", "#a", "line " + n, std::nullopt, "x" + n, false}});
        events.push_back(SessionEvent{MemberQuitEvent{"m" + n, "q" + n, {}}});
        if (i % 10 == 0) {
            events.push_back(SessionEvent{MemberJoinedEvent{"#b", member("n" + n)}});
        }
        if (i % 50 == 0) {
            events.push_back(SessionEvent{ChannelModeEvent{"#a", "op", "+v n" + n}});
        }
    }
    return events;
}

// Sends the burst, each event past the first `kLead` once the parent has
// granted it over `grants` (a byte for each line it read); once the parent
// closes its end, the rest goes at once.
asio::awaitable<void> feed(Sender<SessionEvent> sender, std::vector<SessionEvent> events,
                           int grants) {
    asio::posix::stream_descriptor gate(co_await asio::this_coro::executor, grants);
    std::size_t granted = kLead;
    bool paced = true;
    for (std::size_t sent = 0; sent < events.size(); ++sent) {
        while (paced && sent >= granted) {
            char bytes[64];
            boost::system::error_code error;
            granted += co_await gate.async_read_some(
                asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
            paced = !error;
        }
        // The journal only ends after the last event, so every send finds it.
        (void)co_await sender.send(std::move(events[sent]));
    }
}

// Writes "id|buffer|text" for every stored line the subscriber receives.
asio::awaitable<void> report(std::shared_ptr<Subscription> subscription, int out) {
    for (;;) {
        Batch batch = co_await subscription->next_batch(256);
        if (batch.kind != BatchKind::Events) {
            co_return;
        }
        for (const auto& envelope : batch.events) {
            const auto* message = std::get_if<MessageEvent>(&envelope.stored.event.payload);
            if (message == nullptr || !envelope.stored.stored_id) {
                continue;
            }
            const std::string record = std::to_string(*envelope.stored.stored_id) + "|" +
                                       message->target + "|" + message->text + "\n";
            if (::write(out, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
                ::_exit(3);
            }
        }
    }
}

[[noreturn]] void run_child(const std::filesystem::path& path, int out, int grants) {
    auto opened = ProfileStore::open(path);
    if (!opened) {
        ::_exit(2);
    }
    Runtime runtime(RuntimeOptions{2, 2});
    auto [sender, receiver] = make_journal_channel();
    auto started = test::start_subscribed_journal(
        runtime, 1 << 16, make_profile_handle(std::move(opened).value()), kServer, "me",
        Casemapping::Rfc1459, std::move(receiver), make_settings_holder());
    spawn(runtime.executor(), feed(std::move(sender), burst(), grants));
    test::run_to_end(runtime.executor(), report(std::move(started.subscribed.subscription), out));
    ::_exit(0);
}

struct Outcome {
    bool killed = false;
    std::vector<std::string> received;  // the records the subscriber received
    std::vector<std::string> rows;      // what the profile holds afterwards
};

// Runs the burst in a child over a fresh profile, killed once `kill_after`
// records have arrived, if given; an uncut run is not paced.
Outcome run_burst(std::optional<std::size_t> kill_after) {
    test::TempFolder folder;
    const auto path = folder / "profile.db";
    // Made and closed before the fork: the child opens its own connection.
    EXPECT_TRUE(ProfileStore::open(path).has_value());
    EXPECT_TRUE(test::run_sqlite3(
        path,
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "removed) VALUES (1, 'net1', 'irc.example', 6697, 'me', 1, 0, 'rfc1459', 0);"));
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    // A socket, whose writes can be kept from raising SIGPIPE should the
    // child be gone.
    int grant_ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, grant_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::close(grant_ends[0]);
        run_child(path, pipe_ends[1], grant_ends[1]);
    }
    ::close(pipe_ends[1]);
    ::close(grant_ends[1]);
    int grants = grant_ends[0];
    if (!kill_after) {
        ::close(std::exchange(grants, -1));
    }
    Outcome outcome;
    // What the pipe still holds after the kill was received before it.
    std::FILE* records = ::fdopen(pipe_ends[0], "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, records) != nullptr) {
        std::string record(buffer);
        record.pop_back();
        outcome.received.push_back(std::move(record));
        if (kill_after && outcome.received.size() == *kill_after) {
            ::kill(child, SIGKILL);
            ::close(std::exchange(grants, -1));
        } else if (grants >= 0) {
            EXPECT_EQ(::send(grants, "+", 1, MSG_NOSIGNAL), 1);
        }
    }
    std::fclose(records);
    if (grants >= 0) {
        ::close(grants);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!outcome.killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    outcome.rows = test::query_rows(path, "SELECT id, buffer, text FROM messages ORDER BY id");
    return outcome;
}

TEST(JournalCrashTest, AKilledBurstLeavesAPrefixWithEveryPublishedLine) {
    const Outcome whole = run_burst(std::nullopt);
    // Every line said, 900 quit lines, 60 joins and 12 modes.
    ASSERT_EQ(whole.rows.size(), 600u + 900u + 60u + 12u);
    EXPECT_EQ(whole.received, whole.rows);
    for (const std::size_t kill_after : {1u, 40u, 300u, 900u, 1200u}) {
        SCOPED_TRACE(kill_after);
        const Outcome cut = run_burst(kill_after);
        // Killed, not ended, and before the burst was stored whole.
        EXPECT_TRUE(cut.killed);
        ASSERT_LT(cut.rows.size(), whole.rows.size());
        EXPECT_TRUE(std::equal(cut.rows.begin(), cut.rows.end(), whole.rows.begin()))
            << "not a prefix";
        // Received in order, so these too are a prefix of the stored ones.
        ASSERT_LE(cut.received.size(), cut.rows.size());
        EXPECT_TRUE(std::equal(cut.received.begin(), cut.received.end(), cut.rows.begin()))
            << "a published line is missing";
    }
}

}  // namespace
}  // namespace vorn::journal_crash
