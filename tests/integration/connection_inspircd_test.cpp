// A whole supervised connection without an interface, against InspIRCd with
// Anope: a server saved in a real profile is started through
// start_connection, its journal stores and publishes, and a subscriber reads
// what the user would see. The connection identifies to NickServ (regaining
// its nickname from a ghost), joins its channels (one with a key), talks to
// a second client, is killed by an operator, reconnects within the back-off
// table's bounds and rejoins with its key, loses a key the channel no
// longer takes, and ends with one final "Disconnected.".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/journal/journal.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/connection_test_support.hpp"
#include "tests/support/irc_peer_client.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/subscribed_journal.hpp"
#include "tests/support/test_profile.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

std::string describe(const SessionEvent& event) {
    const auto& p = event.payload;
    if (const auto* m = std::get_if<MessageEvent>(&p)) {
        return "message " + m->sender + " " + m->target + " " + m->text;
    }
    if (const auto* j = std::get_if<JoinedEvent>(&p)) {
        return "joined " + j->channel;
    }
    if (const auto* f = std::get_if<JoinFailedEvent>(&p)) {
        return "joinFailed " + f->channel + " " + f->reason;
    }
    if (const auto* n = std::get_if<NicknameChangedEvent>(&p)) {
        return "nicknameChanged " + n->nickname;
    }
    if (const auto* r = std::get_if<ReconnectingEvent>(&p)) {
        return "reconnecting " + std::to_string(r->attempt);
    }
    if (const auto* d = std::get_if<DisconnectedEvent>(&p)) {
        return "disconnected: " + d->reason;
    }
    return std::string(event_type_name(event));
}

class ConnectionInspircd : public ::testing::Test {
protected:
    // The next batch, however long it takes: nothing coming is a hang, which
    // the test's hang limit ends; a long wait lists what came so far.
    std::optional<Batch> next_batch() {
        auto read = [](std::shared_ptr<Subscription> subscription) -> asio::awaitable<Batch> {
            co_return co_await subscription->next_batch(64);
        };
        auto batch = asio::co_spawn(m_runtime.executor(), read(m_subscription), asio::use_future);
        std::string seen;
        for (const auto& line : m_seen) {
            seen += "\n  " + line;
        }
        test::wait_until("more events; seen so far:" + seen, [&] {
            return batch.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        return batch.get();
    }

    // Reads envelopes until every one of `wanted` has come since the last
    // call, in any order: the server answers a JOIN at once while NickServ
    // answers through the services, and the on-connect reports do not wait
    // for the server at all. Every envelope read is kept; the next call
    // looks only past the last event found. False when the stream ended or
    // stalled first.
    bool read_all(const std::vector<std::string>& wanted) {
        std::size_t scanned = m_mark;
        std::vector<bool> found(wanted.size(), false);
        std::size_t missing = wanted.size();
        std::size_t last = m_mark;
        for (;;) {
            for (; scanned < m_seen.size() && missing > 0; ++scanned) {
                for (std::size_t i = 0; i < wanted.size(); ++i) {
                    if (!found[i] && m_seen[scanned] == wanted[i]) {
                        found[i] = true;
                        --missing;
                        last = scanned + 1;
                        break;
                    }
                }
            }
            if (missing == 0) {
                m_mark = last;
                return true;
            }
            auto batch = next_batch();
            if (!batch || batch->kind != BatchKind::Events) {
                for (std::size_t i = 0; i < wanted.size(); ++i) {
                    if (!found[i]) {
                        ADD_FAILURE() << "the stream ended or stalled before " << wanted[i];
                    }
                }
                return false;
            }
            for (auto& envelope : batch->events) {
                m_seen.push_back(describe(envelope.stored.event));
                m_envelopes.push_back(std::move(envelope));
            }
        }
    }

    bool read_until(const std::string& wanted) { return read_all({wanted}); }

    void read_to_end() {
        for (;;) {
            auto batch = next_batch();
            if (!batch || batch->kind != BatchKind::Events) {
                m_ended = batch && batch->kind == BatchKind::Closed;
                return;
            }
            for (auto& envelope : batch->events) {
                m_seen.push_back(describe(envelope.stored.event));
                m_envelopes.push_back(std::move(envelope));
            }
        }
    }

    // Writes a line through the running session, as a command does.
    void send(const ConnectionHandle& handle, const std::string& line) {
        EXPECT_EQ(test::write_through_session(m_runtime, handle, line), "");
    }

    std::size_t count(const std::string& description) const {
        return static_cast<std::size_t>(std::count(m_seen.begin(), m_seen.end(), description));
    }

    std::size_t position(const std::string& description, std::size_t from = 0) const {
        const auto found = std::find(m_seen.begin() + static_cast<std::ptrdiff_t>(from),
                                     m_seen.end(), description);
        return static_cast<std::size_t>(found - m_seen.begin());
    }

    test::TestProfile m_profile;
    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<Subscription> m_subscription;
    std::vector<EventEnvelope> m_envelopes;
    std::vector<std::string> m_seen;
    std::size_t m_mark = 0;  // where read_all looks next in m_seen
    bool m_ended = false;
};

// The services kill the identified ghost on REGAIN and then move the
// connection onto the account's nickname themselves.
TEST_F(ConnectionInspircd, IdentifiesJoinsTalksSurvivesAKillAndStopsOnce) {
    const PeerEnv env = required_peer_env("inspircd");
    const std::uint16_t port = env.port("INSPIRCD_PORT");
    const std::string account = unique_nick("acct");
    const std::string password = fresh_password();
    const std::string nickname = unique_nick("vorn");
    const std::string channel = "#" + unique_nick("sup");
    const std::string keyed = "#" + unique_nick("key");

    // The account's nickname is held by a ghost the connection must regain.
    IrcClient ghost(port, account);
    ghost.send("NICKSERV REGISTER " + password + " " + account + "@vorn.test");
    ghost.wait_for("registered");
    // A second client with operator rights keeps the keyed channel.
    IrcClient peer(port, unique_nick("peer"));
    peer.send("OPER " + env.get("INSPIRCD_OPER_NAME") + " " + env.get("INSPIRCD_OPER_PASSWORD"));
    peer.wait_for(" 381 ");
    peer.send("JOIN " + keyed);
    peer.wait_for(" 366 ");
    peer.send("SAMODE " + keyed + " +k sesame");
    peer.wait_for("MODE " + keyed);
    peer.send("JOIN " + channel);
    peer.wait_for(" 366 ");

    // The saved server, read back from the profile as a connect flow does.
    m_profile.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, "
        "casemapping, removed) VALUES (7, 'test', '127.0.0.1', " +
        std::to_string(port) + ", " + test::sql_text(nickname) + ", 0, 0, 'rfc1459', 0);");
    ServerDetails details;
    details.autojoin = {channel};
    details.regain = true;
    const auto saved_details = save_server_details(m_profile.store(), 7, details);
    ASSERT_TRUE(saved_details) << saved_details.error().debug_text();
    // The editor refuses a line without "/"; a profile written elsewhere may
    // still hold one.
    m_profile.sql(
        "UPDATE servers SET details = json_set(details, '$.onConnect', "
        "json_array('/delay 61', 'hello', '/msg " +
        peer.nick() + " on connect')) WHERE id = 7;");
    auto servers = select_live_servers(m_profile.store());
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    const SavedServer saved = servers->front();
    ASSERT_FALSE(saved.details_unreadable);
    ASSERT_EQ(saved.details.on_connect.size(), 3u);

    ConnectionParams params;
    params.config.host = saved.host;
    params.config.port = saved.port;
    params.config.tls = saved.tls;
    params.config.nickname = saved.nickname;
    params.config.limits.paced_period = 50ms;
    params.profile_db = m_profile.handle();
    params.server_id = saved.id;
    OnConnectSettings extras;
    extras.autojoin = saved.details.autojoin;
    extras.on_connect = saved.details.on_connect;
    extras.regain = saved.details.regain;
    extras.nickserv = NickServLogin{account, SecretBuffer(password)};
    ConnectionTiming timing;
    // The announced delay is the table's; the real wait is short, except
    // while the test changes a channel behind the connection's back.
    auto long_wait = std::make_shared<std::atomic<bool>>(false);
    timing.backoff_sleep = [long_wait](BackoffDuration) {
        return SteadyClock::duration(long_wait->load() ? 3s : 100ms);
    };
    auto started = start_connection(m_runtime, std::move(params), kDefaultReconnectPolicy,
                                    std::move(extras), std::move(timing));
    ASSERT_TRUE(started) << started.error();
    ConnectionHandle handle = std::move(started).value();
    SettingsHandle settings = make_settings_holder();
    auto [core, subscribed] = test::start_subscribed_journal(
        m_runtime, 4096, m_profile.handle(), saved.id, saved.nickname, saved.casemapping,
        std::move(*handle.journal_events), settings);
    handle.journal_events.reset();
    ASSERT_EQ(subscribed.revision, 0u);
    m_subscription = subscribed.subscription;

    const std::string delay_report = "message * * On connect: /delay takes 1 to 60 seconds.";
    const std::string slash_report = "message * * On connect: Start each command with /.";
    ASSERT_TRUE(read_all({"nicknameChanged " + account, "joined " + channel}));
    ghost.wait_for("ERROR");
    peer.wait_for("PRIVMSG " + peer.nick() + " :on connect");
    {
        auto keys = handle.channel_keys->lock();
        keys->remember_join_key(keyed, "sesame");
    }
    send(handle, "JOIN " + keyed + " sesame");
    ASSERT_TRUE(read_until("joined " + keyed));
    send(handle, "PRIVMSG " + channel + " :hello from vorn");
    peer.wait_for(":hello from vorn");
    peer.send("PRIVMSG " + channel + " :hello back");
    ASSERT_TRUE(read_until("message " + peer.nick() + " " + channel + " hello back"));

    // Killed: the connection comes back, identifies and rejoins with the key.
    peer.send("KILL " + account + " :testing reconnects");
    ASSERT_TRUE(read_until("reconnecting 1"));
    ASSERT_TRUE(read_all({"joined " + channel, "joined " + keyed}));
    EXPECT_EQ(count("joined " + channel), 2u);

    // Whichever nickname the services left the connection with.
    auto kill = [&](const std::string& reason) {
        peer.send("KILL " + account + " :" + reason);
        peer.send("KILL " + nickname + " :" + reason);
    };
    // The key changes while the connection is away (a change it sees would
    // teach it the new key); the rejoin's key is refused and dropped. The
    // server takes a new key only once the old one is removed.
    long_wait->store(true);
    kill("again");
    ASSERT_TRUE(read_until("reconnecting 1"));
    peer.send("SAMODE " + keyed + " -k+k sesame changed");
    peer.wait_for("MODE " + keyed);
    long_wait->store(false);
    ASSERT_TRUE(read_until("joinFailed " + keyed + " The channel key is incorrect or missing."));
    {
        auto keys = handle.channel_keys->lock();
        EXPECT_TRUE(keys->channel_key(keyed).empty());
    }
    // Once more: the channel is no longer in the rejoin list at all.
    kill("third");
    ASSERT_TRUE(read_until("reconnecting 1"));
    ASSERT_TRUE(read_all({"joined " + channel, slash_report}));
    stop_connection(handle);
    read_to_end();
    EXPECT_TRUE(m_ended);

    // Exactly one final disconnect, and it is the connection's last event.
    EXPECT_EQ(count("disconnected: Disconnected."), 1u);
    ASSERT_FALSE(m_seen.empty());
    std::size_t last_disconnect = 0;
    for (std::size_t i = 0; i < m_seen.size(); ++i) {
        if (m_seen[i].rfind("disconnected", 0) == 0) {
            last_disconnect = i;
        }
        EXPECT_EQ(m_envelopes[i].revision, i + 1) << "revisions go up by one";
    }
    EXPECT_EQ(m_seen[last_disconnect], "disconnected: Disconnected.");
    EXPECT_EQ(count("reconnecting 1"), 3u);
    EXPECT_EQ(count("joined " + keyed), 2u);
    EXPECT_EQ(count("joinFailed " + keyed + " The channel key is incorrect or missing."), 1u);
    for (const auto& envelope : m_envelopes) {
        if (const auto* r = std::get_if<ReconnectingEvent>(&envelope.stored.event.payload)) {
            EXPECT_GE(r->delay_seconds, 1u);
            EXPECT_LE(r->delay_seconds, 2u);
        }
    }
    // The on-connect reports ran after every registration, in order.
    EXPECT_EQ(count(delay_report), 4u);
    EXPECT_LT(position(delay_report), position(slash_report));
    EXPECT_LT(position("connected"), position(delay_report));

    // The profile holds the conversation and the reports.
    const auto rows = m_profile.rows(
        "SELECT buffer || '|' || sender || '|' || text FROM messages "
        "WHERE server_id = 7 ORDER BY id");
    auto has_row = [&rows](const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_TRUE(has_row(channel + "|" + peer.nick() + "|hello back"));
    EXPECT_TRUE(has_row(channel + "|" + account + "|hello from vorn") ||
                has_row(channel + "|" + nickname + "|hello from vorn"))
        << "the own message is stored when the session echoes it";
    EXPECT_TRUE(has_row("*|*|On connect: Start each command with /."));
}

}  // namespace
}  // namespace vorn::test
