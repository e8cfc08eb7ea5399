// Supervised connections against the scripted server: reconnects with their
// announced delays and the rejoin with keys, the final event of every way a
// connection ends, clock jumps in both states of the supervisor, and the
// on-connect task's order and reports. Back-off sleeps and clock checks are
// shortened through the connection's timing; the announced delays stay
// those of the back-off table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/thread_role.hpp"
#include "core/journal/journal.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/profile/servers/sts_policies.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/connection_test_support.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/tcp_client.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Turns an event into one line that tests can compare whole. Messages, joins, reconnects and
// disconnects carry their details; any other kind gives just its type name. A first retry
// announced with one second reads "reconnecting 1 1: " followed by the reason, attempt first and
// delay second.
std::string describe(const SessionEvent& event) {
    const auto& p = event.payload;
    if (const auto* m = std::get_if<MessageEvent>(&p)) {
        return "message " + m->sender + " " + m->target + " " + m->text;
    }
    if (const auto* j = std::get_if<JoinedEvent>(&p)) {
        return "joined " + j->channel;
    }
    if (const auto* r = std::get_if<ReconnectingEvent>(&p)) {
        return "reconnecting " + std::to_string(r->attempt) + " " +
               std::to_string(r->delay_seconds) + ": " + r->reason;
    }
    if (const auto* d = std::get_if<DisconnectedEvent>(&p)) {
        return "disconnected: " + d->reason;
    }
    return std::string(event_type_name(event));
}

// The script up to the welcome: "<" lines are what the client must send, ">" lines what the server
// answers. The one capability offered is unknown to the client, so it goes straight to CAP END
// without a request. Tests append what follows; each later connection in a script starts with its
// own "accept".
const std::string kOpening =
    "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :unknown-cap\n< CAP END\n"
    "> :srv 001 vorn :Welcome\n";
const std::string kClosed = "The server closed the connection.";

// A wall clock the test moves.
struct MovableClock {
    // Shared and atomic because the clock is read on the runtime's threads while the test thread
    // moves it.
    std::shared_ptr<std::atomic<std::int64_t>> offset_ns =
        std::make_shared<std::atomic<std::int64_t>>(0);

    // The function holds its own reference to the offset, so it stays valid after this object is
    // gone and still sees later jumps. Time keeps running between jumps, since the offset is added
    // to the real clock.
    WallClock clock() const {
        return [offset = offset_ns] {
            return std::chrono::system_clock::now() + std::chrono::nanoseconds(offset->load());
        };
    }
    // Jumps add up: 31 s and then 3600 s leave the clock 3631 s ahead.
    void jump(std::chrono::seconds by) { *offset_ns += std::chrono::nanoseconds(by).count(); }
};

// Runs one supervised connection at a time against a scripted server. A test calls start(), takes
// the events in order with next(), ends the connection and then checks with expect_completed()
// that the server's script ran through. As events are taken one by one and compared exactly, an
// unexpected event fails the comparison instead of being skipped.
class Supervision : public ::testing::Test {
protected:
    // The limits are short so that a handshake that stalls fails within seconds, and paced lines
    // follow each other after 10 ms.
    static ConnectionConfig config_for(std::uint16_t port) {
        ConnectionConfig config;
        config.host = "127.0.0.1";
        config.port = port;
        config.nickname = "vorn";
        config.limits.registration = 2s;
        config.limits.welcome = 2s;
        config.limits.paced_period = 10ms;
        return config;
    }

    // Not static like config_for(), because the connection gets the handle of this test's own
    // profile.
    ConnectionParams params_for(std::uint16_t port) {
        return ConnectionParams{config_for(port), std::nullopt, SaslChoice::none(),
                                m_profile.handle(), 1};
    }

    // Announced delays as the table says; real sleeps of a few milliseconds.
    static ConnectionTiming fast_timing(double jitter = 0.0) {
        // The jitter is fixed so that announced delays can be compared exactly: with 0.0 the first
        // retry announces 1 second, with 1.0 it announces 2.
        ConnectionTiming timing;
        timing.jitter = [jitter] { return jitter; };
        // Ignores the delay it is given. This changes just the real wait; the reconnecting event
        // still carries the announced one.
        timing.backoff_sleep = [](BackoffDuration) { return SteadyClock::duration(20ms); };
        // Long enough that no clock check falls within a test; the clock jump test sets its own
        // period.
        timing.clock_check_period = 1h;
        return timing;
    }

    // Must come before next() and send(), which use the handle and the receiver set here. It may
    // be called again in the same test once the earlier connection has ended, as both are then
    // replaced.
    void start(ConnectionParams params, OnConnectSettings extras = {},
               ConnectionTiming timing = fast_timing()) {
        auto started = start_connection(m_runtime, std::move(params), kDefaultReconnectPolicy,
                                        std::move(extras), std::move(timing));
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(started) << started.error();
        m_handle = std::move(started).value();
        // The receiver moves out of the handle into the fixture, so that next() is the one reader.
        // The reset below keeps the handle from holding on to a moved-from receiver.
        m_events.emplace(std::move(*m_handle.journal_events));
        m_handle.journal_events.reset();
    }

    // The next event of the journal channel, or "end" once it has closed.
    std::string next() {
        // Runs the receive on the runtime and holds the test thread until it has a result.
        auto event = test::run_to_end(m_runtime.executor(), m_events->receive());
        return event ? describe(*event) : "end";
    }

    Lines next(std::size_t count) {
        Lines seen;
        for (std::size_t i = 0; i < count; ++i) {
            seen.push_back(next());
        }
        return seen;
    }

    // Writes a line through the running session, as a command does.
    void send(const std::string& line) {
        // An empty string means the line was written; anything else is the error text shown on
        // failure.
        EXPECT_EQ(test::write_through_session(m_runtime, m_handle, line), "");
    }

    // Called last in a test: a script ending in "expect-close" completes only once the client has
    // closed its side.
    static void expect_completed(ScriptedServer& server) {
        const auto outcome = server.finish();
        EXPECT_TRUE(outcome.completed) << outcome.exit_status << " " << outcome.stderr_text;
    }

    // Members are destroyed in reverse order, so the receiver and the handle go before the
    // runtime, and the profile that connections were given goes last.
    test::TestProfile m_profile;
    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    ConnectionHandle m_handle;
    // Empty until start() fills it; next() reads it without checking.
    std::optional<Receiver<SessionEvent>> m_events;
};

// A port nobody listens on.
std::uint16_t dead_port() {
    // The server is started just to be given a port. Its script waits for a client that never
    // comes, so it is finished with no time to wait.
    ScriptedServer server("accept\n");
    const auto port = server.port();
    server.finish(0ms);
    return port;
}

// A connection that has never registered is not retried: one disconnected event, then the channel
// closes, and no session is left in the handle.
TEST_F(Supervision, AFailedFirstAttemptIsFinalWithoutReconnecting) {
    start(params_for(dead_port()));
    const std::string reason = next();
    // Compares the beginning only, because the text in the parentheses depends on the underlying
    // error.
    EXPECT_EQ(reason.rfind("disconnected: Connection failed or closed (", 0), 0u) << reason;
    EXPECT_NE(reason.find("Check the server settings and try again."), std::string::npos);
    EXPECT_EQ(next(), "end");
    EXPECT_FALSE(current_session(m_handle).has_value());
}

// Both refusals come back from start_connection() itself, so no server has to listen on the port
// given.
TEST_F(Supervision, ARefusedConfigurationIsAnErrorAndStartsNothing) {
    auto params = params_for(6667);
    params.server_password = SecretBuffer("secret");
    auto started = start_connection(m_runtime, std::move(params), kDefaultReconnectPolicy, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "A server password requires a secure TLS connection.");

    // The second attempt leaves out the password, so that the profile is the one remaining reason
    // to refuse.
    m_profile.break_lock();
    started = start_connection(m_runtime, params_for(6667), kDefaultReconnectPolicy, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "The local profile is unavailable.");
}

TEST_F(Supervision, ASavedStrictTransportPolicyTurnsThePlainConnectionIntoTls) {
    const PeerEnv certs = required_peer_env("certs");
    auto roots = read_trusted_roots_pem(certs.get("CERTS_CA"));
    ASSERT_TRUE(roots);
    ScriptedServerOptions options;
    options.tls_cert = certs.get("CERTS_SERVER_CERT");
    options.tls_key = certs.get("CERTS_SERVER_KEY");
    ScriptedServer server(kOpening + "expect-close\n", options);
    const auto now_ms = sts_time_ms(std::chrono::system_clock::now());
    // The policy names the scripted server's port, while the parameters below name a dead one. The
    // connection can therefore succeed only if both TLS and the port are taken from the policy.
    ASSERT_TRUE(record_sts_policy(m_profile.store(), "localhost", server.port(), 3600, now_ms));
    auto params = params_for(dead_port());
    params.config.host = "localhost";
    params.config.trusted_roots = std::move(roots).value();
    start(std::move(params));
    EXPECT_EQ(next(), "connected");
    stop_connection(m_handle);
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

// Three connections. The first joins #a by autojoin and #k by command; the second asks for both
// but is answered for #a only; the third asks for both again and is answered for #k only.
TEST_F(Supervision, ALostConnectionIsRetriedAndRejoinsWithItsKeys) {
    const std::string ready = "> :x!u@h PRIVMSG vorn :ready\n";
    ScriptedServer server(kOpening + "< JOIN #a\n> :vorn!u@h JOIN #a\n< WHO #a\n< MODE #a\n" +
                          ready +
                          "< JOIN #k sesame\n> :vorn!u@h JOIN #k\n< WHO #k\n< MODE #k\nclose\n"
                          "accept\n" +
                          kOpening +
                          "< JOIN #a\n< JOIN #k sesame\n> :vorn!u@h JOIN #a\n< WHO #a\n"
                          "< MODE #a\nclose\n"
                          "accept\n" +
                          kOpening +
                          "< JOIN #a\n< JOIN #k sesame\n> :vorn!u@h JOIN #k\n< WHO #k\n"
                          "< MODE #k\n" +
                          ready + "expect-close\n");
    OnConnectSettings extras;
    // Two spellings of one channel: the script expects a single JOIN #a.
    extras.autojoin = {"#a", "#A"};
    start(params_for(server.port()), std::move(extras));
    // The ready message follows WHO #a and MODE #a in the script, so JOIN #k below cannot reach
    // the server ahead of them.
    EXPECT_EQ(next(3), (Lines{"connected", "joined #a", "message x vorn ready"}));
    {
        // What the join command does before it sends its JOIN.
        auto keys = m_handle.channel_keys->lock();
        // The lock is held within this block only, so it is free again before the JOIN goes out.
        keys->remember_join_key("#k", "sesame");
    }
    send("JOIN #k sesame");
    // Each loss here follows a completed registration, so the attempt is 1 every time.
    EXPECT_EQ(next(3), (Lines{"joined #k", "reconnecting 1 1: " + kClosed, "connected"}));
    // Unanswered on the second connection, #k stays remembered with its key.
    EXPECT_EQ(next(3), (Lines{"joined #a", "reconnecting 1 1: " + kClosed, "connected"}));
    EXPECT_EQ(next(2), (Lines{"joined #k", "message x vorn ready"}));
    stop_connection(m_handle);
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

// The second and third connections are closed before registration, so the attempts go 1, 2, 3 with
// delays of 2, 4 and 8 seconds. The fourth registers, and the loss after it starts again at
// attempt 1 with 2 seconds.
TEST_F(Supervision, RetriesCountUpUntilTheNextRegistration) {
    ScriptedServer server(kOpening + "close\naccept\nclose\naccept\nclose\naccept\n" + kOpening +
                          "close\naccept\n" + kOpening + "expect-close\n");
    start(params_for(server.port()), {}, fast_timing(1.0));
    // A close before registration may reach the client as a reset instead,
    // so only the attempts and delays are compared.
    Lines seen = next(6);
    for (auto& line : seen) {
        // Cuts off the reason. "connected" has no colon, so find() gives npos and the line stays
        // whole.
        line = line.substr(0, line.find(':'));
    }
    EXPECT_EQ(seen, (Lines{"connected", "reconnecting 1 2", "reconnecting 2 4", "reconnecting 3 8",
                           "connected", "reconnecting 1 2"}));
    EXPECT_EQ(next(), "connected");
    // Dropping every copy of the handle is a shutdown request.
    m_handle = ConnectionHandle{};
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

// The threads among the runtime's workers on which a clock was read.
struct WorkersSeen {
    std::mutex mutex;
    std::set<std::thread::id> threads;

    // Reads made outside the runtime's workers are left out, so that they cannot add a thread to
    // the comparison.
    void note() {
        if (on_connection_worker()) {
            const std::lock_guard held(mutex);
            threads.insert(std::this_thread::get_id());
        }
    }
    // Returns a copy, so the caller compares without holding the lock.
    std::set<std::thread::id> seen() {
        const std::lock_guard held(mutex);
        return threads;
    }
};

// A connection and its journal share a worker, as the connect command starts
// them; a reconnect starts its session there too, so lines never cross
// between threads. The session reads its channel-list clock on the replies
// to a LIST asked for, the journal its wall clock for a line that came
// without a time.
TEST_F(Supervision, AReconnectedSessionRunsOnItsJournalsWorker) {
    ScriptedServer server(kOpening + "close\naccept\n" + kOpening +
                          "< LIST\n> :srv 321 vorn Channel :Users Name\n"
                          "> :srv 323 vorn :End of LIST\n"
                          "> :bob!b@h PRIVMSG vorn :after the reconnect\nexpect-close\n");
    // A runtime of its own with three workers, so that a session started on the wrong one would
    // show up as a different thread.
    Runtime runtime{RuntimeOptions{.worker_threads = 3, .blocking_threads = 2}};
    auto session_workers = std::make_shared<WorkersSeen>();
    auto journal_workers = std::make_shared<WorkersSeen>();
    auto params = params_for(server.port());
    // The clock shares ownership of the record, which therefore lives as long as either the clock
    // or the test needs it.
    params.config.channel_list_clock = [seen = session_workers] {
        seen->note();
        return system_monotonic_clock()();
    };
    // Taken once and handed to both the connection and the journal; asking twice could give two
    // different workers.
    const asio::any_io_executor worker = runtime.executor_in_turn();
    auto started = start_connection(runtime, worker, std::move(params), kDefaultReconnectPolicy, {},
                                    fast_timing());
    ASSERT_TRUE(started) << started.error();
    ConnectionHandle handle = std::move(started).value();
    JournalOptions options;
    options.clock = [seen = journal_workers] {
        seen->note();
        return std::chrono::system_clock::now();
    };
    // The journal takes the event receiver here, so this test follows published events through a
    // subscription instead of next().
    auto core = start_journal(runtime, worker, m_profile.handle(), 1, "vorn", kDefaultCasemapping,
                              std::move(*handle.journal_events), make_settings_holder(), options);
    auto subscription = core->subscribe(1024).subscription;
    // Reads until `count` events of the kind have been published.
    auto until = [](std::shared_ptr<Subscription> from, std::size_t index,
                    int count) -> asio::awaitable<bool> {
        for (;;) {
            // Asks for one event at a time, because only the front of the batch is looked at and
            // further events in it would be missed.
            Batch batch = co_await from->next_batch(1);
            // Any other kind of batch ends the wait with false, which fails the assertion in the
            // caller.
            if (batch.kind != BatchKind::Events) {
                co_return false;
            }
            // The count goes down only for events of the wanted kind, as the comparison before it
            // short-circuits. With a count of 2, the second match returns true.
            if (batch.events.front().stored.event.payload.index() == index && --count == 0) {
                co_return true;
            }
        }
    };
    const std::size_t connected = SessionEvent::Payload(ConnectedEvent{}).index();
    // The second connected event belongs to the reconnect, so the session fetched below is the new
    // one and not the lost one.
    ASSERT_TRUE(test::run_to_end(runtime.command_strand(), until(subscription, connected, 2)));
    // As the channel-list command asks.
    auto session = current_session(handle);
    ASSERT_TRUE(session);
    // Must precede the LIST: the session reads its channel-list clock only for a list that was
    // asked for.
    session->channel_list->mark_channel_list_requested();
    EXPECT_EQ(test::write_through_session(runtime, handle, "LIST"), "");
    const std::size_t message = SessionEvent::Payload(MessageEvent{}).index();
    // The server sends this message after the end of the list, so once it is published both clocks
    // have been read.
    EXPECT_TRUE(test::run_to_end(runtime.command_strand(), until(subscription, message, 1)));
    stop_connection(handle);
    expect_completed(server);

    const auto journal_threads = journal_workers->seen();
    // Exactly one thread is required, which also keeps two empty sets from passing as equal.
    ASSERT_EQ(journal_threads.size(), 1u);
    EXPECT_EQ(session_workers->seen(), journal_threads);
}

TEST_F(Supervision, AStopRequestedBeforeTheLossEndsWithoutRetry) {
    ScriptedServer server(kOpening + "< QUIT :bye\n> ERROR :Closing link\nclose\n");
    start(params_for(server.port()));
    EXPECT_EQ(next(), "connected");
    // Set before the QUIT is sent, so that the supervisor already finds the request when the
    // server closes. Unlike the other tests this sets the flag alone, leaving the closing to the
    // server.
    m_handle.stop_requested->store(true);
    send("QUIT :bye");
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

TEST_F(Supervision, AFinalFailureAfterAReconnectEndsTheSupervision) {
    // The second attempt never gets its welcome, which retrying will not cure.
    ScriptedServer server(kOpening + "close\naccept\n" +
                          "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n"
                          "> :srv CAP * LS :unknown-cap\n< CAP END\nexpect-close\n");
    auto params = params_for(server.port());
    // Shortens the wait for the missing welcome from the 2 seconds of config_for().
    params.config.limits.welcome = 300ms;
    start(std::move(params));
    EXPECT_EQ(next(2), (Lines{"connected", "reconnecting 1 1: " + kClosed}));
    EXPECT_EQ(next(),
              "disconnected: Server registration timed out. Check the server settings "
              "and try again.");
    EXPECT_EQ(next(), "end");
    expect_completed(server);
}

TEST_F(Supervision, AClockJumpWakesTheSessionOrCutsTheWaitShort) {
    MovableClock wall;
    ConnectionTiming timing = fast_timing();
    // An hour of real waiting, so a reconnect within the test can come only from a clock jump,
    // which is looked for every 20 ms.
    timing.backoff_sleep = [](BackoffDuration) { return SteadyClock::duration(1h); };
    timing.clock_check_period = 20ms;
    ScriptedServer server(kOpening + "< PING :vorn-1\n> :srv PONG srv :vorn-1\nclose\naccept\n" +
                          kOpening + "close\naccept\n" + kOpening + "expect-close\n");
    OnConnectSettings extras;
    extras.wall_clock = wall.clock();
    start(params_for(server.port()), std::move(extras), std::move(timing));
    EXPECT_EQ(next(), "connected");
    // Running: the session probes the server at once.
    wall.jump(31s);
    // The script closes only after it has received the PING, so this event also shows that the
    // probe was sent.
    EXPECT_EQ(next(), "reconnecting 1 1: " + kClosed);
    // Waiting an hour: the jump starts the attempt now and resets the count.
    wall.jump(3600s);
    EXPECT_EQ(next(2), (Lines{"connected", "reconnecting 1 1: " + kClosed}));
    wall.jump(40s);
    EXPECT_EQ(next(), "connected");
    stop_connection(m_handle);
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

TEST_F(Supervision, TheOnConnectTaskRunsInOrderAndWarnsOnlyOnce) {
    // The order the client must keep: regain, identify, the joins, then the commands. The script
    // uses this block twice, so all of it must be sent again after the reconnect. The joins go
    // unanswered, so no joined events appear.
    const std::string on_connect =
        "< NICKSERV REGAIN acct pw\n< NICKSERV IDENTIFY acct pw\n"
        "< JOIN #a\n< JOIN #b\n< MODE vorn +i\n< PRIVMSG x :after\n"
        "> :x!u@h PRIVMSG vorn :seen\n";
    ScriptedServer server(kOpening + on_connect + "close\naccept\n" + kOpening + on_connect +
                          "expect-close\n");
    OnConnectSettings extras;
    extras.autojoin = {"#a", "#b"};
    // Reported on the first connection only; the reports about bad commands come again on each
    // one.
    extras.warnings = {"The saved NickServ password could not be read. Locked."};
    extras.nickserv = NickServLogin{"acct", SecretBuffer("pw")};
    extras.regain = true;
    // "/mode +i" is sent with the nickname filled in, as MODE vorn +i. "/delay 61" is out of range
    // and "hello" lacks the slash; each is reported and skipped, and "/msg x after" still goes
    // out.
    extras.on_connect = {"/mode +i", "/delay 61", "hello", "/msg x after"};
    start(params_for(server.port()), std::move(extras));
    const std::string delay_report = "message * * On connect: /delay takes 1 to 60 seconds.";
    const std::string slash_report = "message * * On connect: Start each command with /.";
    const std::string seen = "message x vorn seen";
    EXPECT_EQ(next(5), (Lines{"connected",
                              "message * * On connect: The saved NickServ password could not be "
                              "read. Locked.",
                              delay_report, slash_report, seen}));
    EXPECT_EQ(next(5), (Lines{"reconnecting 1 1: " + kClosed, "connected", delay_report,
                              slash_report, seen}));
    stop_connection(m_handle);
    EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
    expect_completed(server);
}

// A login that cannot be sent does not hold up the rest of the on-connect task. The script expects
// JOIN right after the opening, so a NICKSERV line sent anyway would not match it.
TEST_F(Supervision, NickServIdentificationThatCannotBeSentIsReportedAndJoinsFollow) {
    struct Case {
        NickServLogin login;
        std::string sentence;
    };
    std::vector<Case> cases;
    cases.push_back({{"#acct", SecretBuffer("pw")}, "Enter a valid NickServ account."});
    // The line break would end the command early and make QUIT a command of its own, so the login
    // is refused as a whole.
    cases.push_back({{"acct", SecretBuffer("pw\r\nQUIT")},
                     "The saved NickServ password cannot be sent. Save it again."});
    // "NICKSERV IDENTIFY acct " takes 23 bytes; with 500 for the password and 2 for the line end
    // that makes 525, over the 512 of an IRC line.
    cases.push_back(
        {{"acct", SecretBuffer(std::string(500, 'p'))}, "The NickServ password is too long."});
    for (auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        ScriptedServer server(kOpening +
                              "< JOIN #a\n> :vorn!u@h JOIN #a\n< WHO #a\n< MODE #a\n"
                              "> :x!u@h PRIVMSG vorn :ready\nexpect-close\n");
        OnConnectSettings extras;
        extras.autojoin = {"#a"};
        // The login is moved out of the case, which is used once; the sentence stays for the
        // comparison below.
        extras.nickserv = std::move(c.login);
        start(params_for(server.port()), std::move(extras));
        EXPECT_EQ(next(4), (Lines{"connected",
                                  "message * * On connect: NickServ identification was not sent: " +
                                      c.sentence,
                                  "joined #a", "message x vorn ready"}));
        stop_connection(m_handle);
        // Reading up to "end" finishes this connection before the next round's start() replaces
        // the handle and the receiver.
        EXPECT_EQ(next(2), (Lines{"disconnected: Disconnected.", "end"}));
        expect_completed(server);
    }
}

}  // namespace
}  // namespace vorn::test
