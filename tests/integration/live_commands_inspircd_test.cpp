// The join command against InspIRCd: a channel joined with its key through
// the dispatcher is rejoined with that key after the connection was killed
// and came back, and a refused key is not kept.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/journal/journal.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/irc_peer_client.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/subscribed_journal.hpp"
#include "tests/support/test_profile.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Builds the text that read_until compares by equality. Any event not named here falls back to its
// type name, which is how "connected" matches. The attempt number of a reconnect is left out, so a
// wait for "reconnecting" accepts whichever attempt comes first.
std::string describe(const SessionEvent& event) {
    if (const auto* joined = std::get_if<JoinedEvent>(&event.payload)) {
        return "joined " + joined->channel;
    }
    if (const auto* failed = std::get_if<JoinFailedEvent>(&event.payload)) {
        return "joinFailed " + failed->channel;
    }
    if (std::holds_alternative<ReconnectingEvent>(event.payload)) {
        return "reconnecting";
    }
    return std::string(event_type_name(event));
}

class LiveCommandsInspircd : public ::testing::Test {
protected:
    // Runs after an early return from a failed ASSERT too. The handles are copied out first, so
    // stop_connection is not called while the session map is being walked.
    ~LiveCommandsInspircd() override {
        std::vector<ConnectionHandle> running;
        for (auto& [id, connection] : *states.sessions.lock()) {
            running.push_back(connection.handle);
        }
        for (const auto& handle : running) {
            stop_connection(handle);
        }
        states.sessions.lock()->clear();
    }

    // Returns the reply text of one command. For join_channel, "null" does not mean that the
    // channel was joined: the wrong key gets "null" as well, and the outcome comes later as an
    // event for read_until.
    std::string call(const std::string& name, const std::string& body) {
        auto pending = test::command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return test::reply_text(pending.wait());
    }

    // Reads events until one describes as `wanted`.
    bool read_until(const std::string& wanted) {
        // The subscription is a by-value parameter, so the coroutine frame keeps it alive until
        // the read ends.
        auto read = [](std::shared_ptr<Subscription> from) -> asio::awaitable<Batch> {
            co_return co_await from->next_batch(64);
        };
        for (;;) {
            auto batch = asio::co_spawn(runtime.executor(), read(subscription), asio::use_future);
            test::wait_until("the event " + wanted, [&] {
                return batch.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            const Batch got = batch.get();
            // After a close or a resync the wanted event may never come, so the wait fails here
            // instead of reading on.
            if (got.kind != BatchKind::Events) {
                ADD_FAILURE() << "the stream ended before " << wanted;
                return false;
            }
            // A match drops the rest of its batch, so callers wait for events in the order they
            // arrive and only for ones still to come.
            for (const auto& envelope : got.events) {
                if (describe(envelope.stored.event) == wanted) {
                    return true;
                }
            }
        }
    }

    // Starts server 7 as a connect does, with a short real back-off wait.
    ConnectionHandle start(std::uint16_t port, const std::string& nickname) {
        // The id 7 ties this row to the connection, the journal, the session map and the "id" in
        // the command bodies; they must stay the same.
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping) "
            "VALUES (7, 'inspircd', '127.0.0.1', " +
            std::to_string(port) + ", " + test::sql_text(nickname) + ", 0, 0, 'rfc1459');");
        ConnectionParams params;
        params.config.host = "127.0.0.1";
        params.config.port = port;
        params.config.nickname = nickname;
        params.profile_db = file.handle();
        params.server_id = 7;
        ConnectionTiming timing;
        // The delay that the policy computed is ignored: every retry waits 100 ms.
        timing.backoff_sleep = [](BackoffDuration) { return SteadyClock::duration(100ms); };
        auto started = start_connection(runtime, std::move(params), kDefaultReconnectPolicy, {},
                                        std::move(timing));
        EXPECT_TRUE(started) << started.error();
        ConnectionHandle handle = std::move(started).value();
        auto journal = test::start_subscribed_journal(
            runtime, 4096, file.handle(), 7, nickname, kDefaultCasemapping,
            std::move(*handle.journal_events), make_settings_holder());
        // Reset before the handle is copied into the session map, so that no copy carries the
        // moved-from stream.
        handle.journal_events.reset();
        subscription = std::move(journal.subscribed.subscription);
        states.sessions.lock()->emplace(7, RunningConnection{handle, journal.core});
        return handle;
    }

    // Each member is built from ones above it and destroyed before them, so this order matters.
    test::TestProfile file;
    Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    AppStates states{test::command_profile(file.handle())};
    CommandDispatcher dispatcher{states, runtime, command_routes()};
    std::shared_ptr<Subscription> subscription;
};

TEST_F(LiveCommandsInspircd, AJoinKeyIsRememberedAcrossAForcedReconnect) {
    const PeerEnv env = required_peer_env("inspircd");
    const std::uint16_t port = env.port("INSPIRCD_PORT");
    const std::string nickname = unique_nick("jk");
    const std::string keyed = "#" + unique_nick("key");
    // The peer joins first, which creates the channel and makes it the operator who may set the
    // key. It stays there, so the channel and its key outlive the killed client.
    IrcClient peer(port, unique_nick("op"));
    peer.send("OPER " + env.get("INSPIRCD_OPER_NAME") + " " + env.get("INSPIRCD_OPER_PASSWORD"));
    peer.wait_for(" 381 ");
    peer.send("JOIN " + keyed);
    peer.wait_for(" 366 ");
    peer.send("MODE " + keyed + " +k sesame");
    // The echoed MODE shows that the key is in force before the client tries to join.
    peer.wait_for("MODE " + keyed);

    const ConnectionHandle handle = start(port, nickname);
    ASSERT_TRUE(read_until("connected"));
    // An unfinished JSON text that stops inside the channel string; each call below closes the
    // quote and appends the key.
    const std::string id = R"({"id": 7, "channel": ")" + keyed;
    // A wrong key: refused by the server, and not kept.
    ASSERT_EQ(call("join_channel", id + R"(", "key": "wrong"})"), "null");
    ASSERT_TRUE(read_until("joinFailed " + keyed));
    ASSERT_EQ(call("join_channel", id + R"(", "key": "sesame"})"), "null");
    ASSERT_TRUE(read_until("joined " + keyed));
    {
        // The block releases the lock before the test waits for the rejoin.
        auto keys = handle.channel_keys->lock();
        EXPECT_EQ(keys->channel_key(keyed).view(), "sesame");
        EXPECT_TRUE(keys->pending.empty());
    }

    // Killed: the connection comes back and rejoins with the key.
    peer.send("KILL " + nickname + " :testing rejoins");
    // Seen first, so that the "joined" below belongs to the new connection. The channel still
    // demands its key, so that join proves the key was sent again.
    ASSERT_TRUE(read_until("reconnecting"));
    ASSERT_TRUE(read_until("joined " + keyed));
}

}  // namespace
}  // namespace vorn::test
