/*
 * Runs `disconnect_server_with` on a real runtime while the test thread plays the session: it
 * takes the queued QUIT from `idle`, answers it, and then looks at the future, the shutdown watch
 * and the map. The fixture puts one connected entry under id 1, with the sending half of the watch
 * inside the entry and the receiving half kept back for the checks. A test that takes the QUIT has
 * to answer it before it calls `get()`, because the coroutine is suspended until the answer comes.
 */
#include "app/commands/connect/disconnect_command.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>

#include "tests/support/command_states.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/queued_requests.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

class DisconnectTest : public ::testing::Test {
protected:
    DisconnectTest() {
        // Only the entry holds the session from here on.
        RunningConnection running =
            test::running_connection(SessionStatus::Connected, std::move(idle.handle));
        running.handle.shutdown = std::make_shared<WatchSender<bool>>(std::move(m_shutdown.first));
        // The shared pointers are copied before `running` is moved into the map, since the
        // moved-from record would no longer hold them.
        core = running.core;
        stop_requested = running.handle.stop_requested;
        sessions.lock()->emplace(1, std::move(running));
    }

    std::future<Result<void>> disconnect(std::optional<std::string> quit,
                                         QuitTiming timing = {200ms, 5ms}) {
        return asio::co_spawn(runtime.command_strand(),
                              disconnect_server_with(sessions, 1, std::move(quit), timing),
                              asio::use_future);
    }

    bool shutdown_signalled() const { return m_shutdown.second.value(); }
    bool entry_left() { return sessions.lock()->count(1) == 0; }

    test::IdleSession idle = test::idle_session();
    std::shared_ptr<SessionCore> core;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    Sessions sessions{kSessionsLockPoisoned};
    // Declared after `sessions`, so it is destroyed first, while the map its coroutines refer to
    // still exists.
    Runtime runtime{RuntimeOptions{1, 1}};

private:
    std::pair<WatchSender<bool>, WatchReceiver<bool>> m_shutdown = make_watch(false);
};

TEST(QuitTimingDefaults, GiveTheServerOneSecondLookedAtEveryTwentyMilliseconds) {
    EXPECT_EQ(QuitTiming{}.limit, 1s);
    EXPECT_EQ(QuitTiming{}.poll, 20ms);
}

TEST_F(DisconnectTest, WithoutAQuitTextNothingIsSentAndTheStopIsImmediate) {
    EXPECT_TRUE(disconnect(std::nullopt).get());
    EXPECT_TRUE(test::nothing_queued(idle));
    // Only the QUIT path sets this flag, so it stays false although the connection is stopped.
    EXPECT_FALSE(stop_requested->load());
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_TRUE(entry_left());
}

TEST_F(DisconnectTest, AnIgnoredQuitIsWaitedForUpToTheLimit) {
    // Taken before the call, so the time measured below covers the whole wait. The session stays
    // open here, and the coroutine polls through the full 200 ms of the fixture's default timing.
    const auto started = std::chrono::steady_clock::now();
    auto done = disconnect("");
    auto quit = test::take_request(idle);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->line.view(), "QUIT");
    EXPECT_TRUE(stop_requested->load());
    // This cannot race with the stop: the coroutine gets no further until the QUIT is answered on
    // the next line.
    EXPECT_FALSE(shutdown_signalled());
    test::answer_sent(*quit, "me", false);
    EXPECT_TRUE(done.get());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_TRUE(entry_left());
}

TEST_F(DisconnectTest, TheWaitEndsOnceTheSessionHasGone) {
    // The limit is twice the hang guard. If the wait ran to its limit, `wait_for` below would time
    // out first, so being ready within one guard shows that the end of the session was noticed.
    auto done = disconnect(" bye  all ", QuitTiming{2 * test::kHangGuard, 5ms});
    auto quit = test::take_request(idle);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->line.view(), "QUIT : bye  all ");
    test::answer_sent(*quit, "me", false);
    {
        // The local takes over the queue and destroys it at the closing brace, so a following poll
        // finds the session closed.
        auto ended = std::move(idle.requests);  // the session ends
    }
    ASSERT_EQ(done.wait_for(test::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_TRUE(entry_left());
}

TEST_F(DisconnectTest, ARefusedQuitIsDroppedWithoutWaiting) {
    auto done = disconnect("bye", QuitTiming{2 * test::kHangGuard, 5ms});
    auto quit = test::take_request(idle);
    ASSERT_TRUE(quit);
    test::answer_refused(*quit, "The server has not finished connecting.");
    // Nothing ends the session here, so being ready this early means that the refusal skipped the
    // wait.
    ASSERT_EQ(done.wait_for(test::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_TRUE(entry_left());
    // A line break never reaches the session at all.
    sessions.lock()->emplace(
        1, test::running_connection(SessionStatus::Connected, test::idle_session().handle));
    // The watch belongs to the first entry and has already fired, so only the removal is checked
    // for this second one.
    EXPECT_TRUE(disconnect("a\nQUIT").get());
    EXPECT_TRUE(entry_left());
}

TEST_F(DisconnectTest, BetweenAttemptsThereIsNoQuitButTheStopAndRemoval) {
    // Empties the slot the handle takes its session from, so the whole QUIT branch is skipped, and
    // with it the store to `stop_requested`.
    sessions.lock()->at(1).handle.session->lock()->reset();
    EXPECT_TRUE(disconnect("bye").get());
    EXPECT_FALSE(stop_requested->load());
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_TRUE(entry_left());
}

TEST_F(DisconnectTest, AConnectionStartedMeanwhileKeepsItsEntry) {
    auto done = disconnect("bye");
    auto quit = test::take_request(idle);
    ASSERT_TRUE(quit);
    auto newer = test::running_connection(SessionStatus::Connecting);
    const auto newer_core = newer.core;
    // Swapped in while the call is suspended on its QUIT. Its copy still stops the old connection,
    // and the differing `core` keeps the new entry from being erased.
    sessions.lock()->insert_or_assign(1, std::move(newer));
    test::answer_sent(*quit, "me", false);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(shutdown_signalled());
    EXPECT_EQ(sessions.lock()->at(1).core, newer_core);
}

TEST_F(DisconnectTest, AServerThatIsNotRunningAnswersNull) {
    sessions.lock()->clear();
    EXPECT_TRUE(disconnect("bye").get());
    // Without an entry the command returns before any stop, so the watch keeps its first value.
    EXPECT_FALSE(shutdown_signalled());
}

TEST_F(DisconnectTest, ABrokenSessionsLockIsTheOnlyError) {
    test::break_lock(sessions);
    auto done = disconnect("bye").get();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Connections are unavailable.");
    // The first lock already fails, before the entry is copied, so there is no handle to stop the
    // connection through.
    EXPECT_FALSE(shutdown_signalled());
}

}  // namespace
}  // namespace vorn
