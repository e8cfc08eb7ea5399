// Whole session attempts, from start_session to the final event: against the
// scripted server for the edges a real server will not produce (over-long and
// broken lines, a missing PONG, a missing welcome, the pacing of automatic
// queries, a full event channel) and for every transport it speaks (plain,
// TLS, WebSocket with and without TLS, a Tor-like SOCKS5 front); through the
// real SOCKS5 and HTTP proxies to InspIRCd; and against an InspIRCd that
// announces a strict transport security policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/base/wall_clock.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/profile/servers/sts_policies.hpp"
#include "core/profile/tasks/session_callbacks.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/attempt/session_loop.hpp"
#include "core/session/attempt/session_run_up.hpp"
#include "core/session/attempt/session_start.hpp"
#include "core/state/apply_event.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/session_test_config.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// An unreadable file throws instead of failing an expectation, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<DerCertificate> roots_of(const std::string& ca_file) {
    auto roots = read_trusted_roots_pem(ca_file);
    if (!roots) {
        throw FatalError("cannot read " + ca_file);
    }
    return std::move(roots).value();
}

// One line per event, for the kinds these tests meet.
std::string describe(const SessionEvent& event) {
    const auto& p = event.payload;
    if (std::holds_alternative<ConnectedEvent>(p)) {
        return "connected";
    }
    // Sender and target are kept apart, so a system line with neither reads "message * * text",
    // while a private message from a user reads "message nick vorn text".
    if (const auto* m = std::get_if<MessageEvent>(&p)) {
        return "message " + m->sender + " " + m->target + " " + m->text;
    }
    if (const auto* j = std::get_if<JoinedEvent>(&p)) {
        return "joined " + j->channel;
    }
    if (const auto* l = std::get_if<LeftEvent>(&p)) {
        return "left " + l->channel;
    }
    if (const auto* j = std::get_if<MemberJoinedEvent>(&p)) {
        return "memberJoined " + j->channel + " " + j->member.nickname;
    }
    // Only the number of members is given, since the listings in these tests reach 100000 names.
    if (const auto* m = std::get_if<MembersEvent>(&p)) {
        return "members " + m->channel + " " + std::to_string(m->members.size());
    }
    if (const auto* d = std::get_if<DisconnectedEvent>(&p)) {
        return "disconnected: " + d->reason;
    }
    if (const auto* l = std::get_if<ConnectionLostEvent>(&p)) {
        return "connectionLost: " + l->reason;
    }
    if (const auto* n = std::get_if<NicknameChangedEvent>(&p)) {
        return "nicknameChanged " + n->nickname;
    }
    // An event of another kind still takes a line of its own, so a test that compares the whole
    // list fails on an unexpected event rather than missing it.
    return "other";
}

using Lines = std::vector<std::string>;

// Takes every event until the channel closes; with `cancel_when_connected`
// the session is cancelled as soon as it reports `connected`.
asio::awaitable<Lines> collect(Receiver<SessionEvent> events, SessionHandle handle,
                               bool cancel_when_connected) {
    Lines seen;
    // The handle stays in the coroutine's frame until the event channel closes, so it is still
    // there when "connected" arrives and the session has to be cancelled.
    std::optional<SessionHandle> kept(std::move(handle));
    while (auto event = co_await events.receive()) {
        seen.push_back(describe(*event));
        // Cancelling does not leave the loop: whatever the session still reports, its final event
        // included, is collected until the channel closes.
        if (cancel_when_connected && seen.back() == "connected") {
            cancel_session(*kept);
        }
    }
    co_return seen;
}

// The server offers only a capability the client does not ask for, so CAP END follows without a
// CAP REQ. The welcome is a separate string so that a test can withhold it.
const std::string kOpening =
    "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :unknown-cap\n< CAP END\n";
const std::string kWelcome = "> :srv 001 vorn :Welcome\n";

// The text of an attempt that failed below the level of IRC commands, with the cause in brackets.
// An ERROR from the server or a ping timeout has its own wording and does not pass through here.
std::string wrapped(std::string_view detail) {
    return "connectionLost: Connection failed or closed (" + std::string(detail) +
           "). Check the server settings and try again.";
}

// Most tests here write the server's side as a script, run one session to its end and compare the
// described events, then ask the server whether the script was played through. The two checks
// complement each other: the events show what the user would learn, the script what went over the
// wire. The runtime belongs to the fixture, so it outlives the servers and configs local to a test
// body.
class Sessions : public ::testing::Test {
protected:
    static ConnectionConfig config_for(std::uint16_t port) { return local_session_config(port); }

    Result<StartedSession, std::string> start(ConnectionConfig config) {
        return start_session(m_runtime, std::move(config), std::nullopt, SaslChoice::none());
    }

    // Blocks the test thread until the session has ended and its event channel is closed. A start
    // that is refused comes back as the single line "refused: ...", so the caller's comparison
    // fails with the reason in view.
    Lines run(ConnectionConfig config, bool cancel_when_connected = false) {
        auto started = start(std::move(config));
        if (!started) {
            return {"refused: " + started.error()};
        }
        return test::run_to_end(
            m_runtime.executor(),
            collect(std::move(started->events), std::move(started->handle), cancel_when_connected));
    }

    static void expect_completed(ScriptedServer& server) {
        const auto outcome = server.finish();
        EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
};

TEST_F(Sessions, AnOverLongLineIsReportedOnceAndTheSessionGoesOn) {
    // The backslashes are doubled for C++; the script itself sees \[9000*x]\r\n, and the last \n
    // ends the script line. The ordinary message after it proves that the session found the start
    // of the next line again.
    ScriptedServer server(kOpening + kWelcome +
                          ">raw \\[9000*x]\\r\\n\n"
                          "> :nick!u@h PRIVMSG vorn :after\n"
                          "> ERROR :bye\nexpect-close\n");
    EXPECT_EQ(run(config_for(server.port())),
              (Lines{"connected", "message * * " + std::string(kSkippedLineText),
                     "message nick vorn after",
                     "connectionLost: The server closed the connection: bye"}));
    expect_completed(server);
}

TEST_F(Sessions, ANulInALineEndsTheAttempt) {
    // Unlike an over-long line, this one is not skipped: the NOTICE is never reported, and
    // "expect-close" has the server wait for the client to hang up.
    ScriptedServer server(kOpening + kWelcome +
                          ">raw :srv NOTICE vorn :a\\0b\\r\\n\nexpect-close\n");
    EXPECT_EQ(run(config_for(server.port())),
              (Lines{"connected", wrapped("invalid IRC frame contents")}));
    expect_completed(server);
}

TEST_F(Sessions, AnUnansweredPingEndsTheAttempt) {
    // The first PING gets its PONG and the session goes on. The second gets only a NOTICE, which
    // is reported but does not count as an answer, so other traffic cannot hide a missing PONG.
    // The NOTICE is addressed to vorn, yet as a line from a server it is published with the target
    // "*".
    ScriptedServer server(kOpening + kWelcome +
                          "< PING :vorn-1\n> :srv PONG srv :vorn-1\n"
                          "< PING :vorn-2\n> :srv.example NOTICE vorn :still talking\n"
                          "expect-close\n");
    ConnectionConfig config = config_for(server.port());
    config.limits.ping_after = 200ms;
    config.limits.pong_within = 300ms;
    EXPECT_EQ(run(std::move(config)),
              (Lines{"connected", "message srv.example * still talking",
                     "connectionLost: " + std::string(PingTimeout::kText)}));
    expect_completed(server);
}

// The server floods PINGs and stops reading: the answers back up until a
// PONG cannot be written, and that stalled write ends the attempt as a
// silent server does, so that supervision reconnects.
TEST_F(Sessions, AServerThatStopsReadingEndsTheAttemptWithAPingTimeout) {
    // The long token has to be repeated in each PONG, so the unread answers fill the buffers
    // between the two ends sooner.
    ScriptedServer server(kOpening + kWelcome + "stall PING :" + std::string(400, 't') + "\n");
    ConnectionConfig config = config_for(server.port());
    config.limits.write_stall = 300ms;
    EXPECT_EQ(run(std::move(config)),
              (Lines{"connected", "connectionLost: " + std::string(PingTimeout::kText)}));
    expect_completed(server);
}

// The script lines of one complete NAMES listing of `count` different
// names, 80 to a line.
std::string names_listing(const std::string& channel, int count) {
    std::string script;
    // For a count of 100000 this gives 1250 lines of 353, n0 to n79 first and n99920 to n99999
    // last, then one 366. The inner bound shortens the last line when the count is no multiple of
    // 80. The names are the same for each channel, so what the session's bound counts is
    // memberships, not different people.
    for (int first = 0; first < count; first += 80) {
        script += "> :srv 353 vorn = " + channel + " :";
        for (int n = first; n < std::min(count, first + 80); ++n) {
            script += (n > first ? " n" : "n") + std::to_string(n);
        }
        script += "\n";
    }
    return script + "> :srv 366 vorn " + channel + " :End of /NAMES list.\n";
}

// Full channels one after another: the third keeps only what fits under the
// session's bound, a fourth only our own entry, joins beyond either bound are
// neither reported nor held by the server's state, and leaving a channel makes
// room for a later join and listing.
TEST_F(Sessions, TheMembersOfAllChannelsTogetherAreBounded) {
    // Members held along the way: #a and #b bring 200000, #c is cut to 50000, which makes 250000,
    // and our own entry in #d makes 250001. Leaving #a drops that to 150001, so past-session can
    // now join #c, and the new listing then replaces the members of #c with the full 100000.
    ScriptedServer server(
        kOpening + kWelcome + "> :vorn!u@h JOIN #a\n< WHO #a\n" + names_listing("#a", 100000) +
        "> :past-channel!u@h JOIN #a\n" + "> :vorn!u@h JOIN #b\n" + names_listing("#b", 100000) +
        "> :vorn!u@h JOIN #c\n" + names_listing("#c", 100000) + "> :past-session!u@h JOIN #c\n" +
        "> :vorn!u@h JOIN #d\n" +
        "> :srv 353 vorn = #d :alice @vorn bob\n> :srv 366 vorn #d :End of /NAMES list.\n" +
        "> :vorn!u@h PART #a\n" + "> :past-session!u@h JOIN #c\n" + names_listing("#c", 100000) +
        "> ERROR :bye\nexpect-close\n");
    ConnectionConfig config = config_for(server.port());
    config.limits.paced_period = 1h;  // only the first join's WHO goes out
    auto started = start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    // The events as the journal applies them to the server's state, with the
    // most members that state ever held.
    auto followed = [](Receiver<SessionEvent> events,
                       SessionHandle handle) -> asio::awaitable<std::pair<Lines, std::size_t>> {
        // The lambda captures nothing and takes all it needs as parameters, which the coroutine's
        // own frame keeps; captures would live in the lambda object instead.
        SessionHandle kept(std::move(handle));
        CoreState state = make_core_state(initial_session_state("vorn", kDefaultCasemapping));
        Lines seen;
        std::size_t most = 0;
        while (auto event = co_await events.receive()) {
            // Described first, because the next statement moves the event into the state.
            seen.push_back(describe(*event));
            apply_to_state(state, StoredEvent{std::move(*event), {}, false, false, false});
            // Counted anew after each event, so a peak that a later PART removes is still caught.
            std::size_t held = 0;
            for (const auto& channel : state.channels) {
                held += channel.members.size();
            }
            most = std::max(most, held);
        }
        co_return std::pair{seen, most};
    };
    const auto [lines, most] = test::run_to_end(
        m_runtime.executor(), followed(std::move(started->events), std::move(started->handle)));
    EXPECT_EQ(lines,
              (Lines{"connected", "joined #a", "members #a 100000", "joined #b",
                     "members #b 100000", "joined #c", "members #c 50000", "joined #d",
                     "members #d 1", "left #a", "memberJoined #c past-session", "members #c 100000",
                     "connectionLost: The server closed the connection: bye"}));
    // The peak is reached on joining #d: 100000 + 100000 + 50000 + 1. Our own entry is admitted
    // even when the bound for the others is used up.
    EXPECT_EQ(most, 250001u);
    expect_completed(server);
}

TEST_F(Sessions, TimeLimitsOfRegistrationAndTheWelcome) {
    {
        // Here the client finishes its side with CAP END and only the welcome is missing; the
        // attempt ends as "disconnected" with a text of its own.
        ScriptedServer server(kOpening + "expect-close\n");
        ConnectionConfig config = config_for(server.port());
        config.limits.welcome = 300ms;
        EXPECT_EQ(run(std::move(config)),
                  (Lines{"disconnected: Server registration timed out. Check the server settings "
                         "and try again."}));
        expect_completed(server);
    }
    {
        // Here CAP LS is never answered, so the registration limit runs out first, and the attempt
        // ends as "connectionLost" like a failed connection.
        ScriptedServer server("< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\nexpect-close\n");
        ConnectionConfig config = config_for(server.port());
        config.limits.registration = 300ms;
        EXPECT_EQ(run(std::move(config)), (Lines{wrapped("deadline has elapsed")}));
        expect_completed(server);
    }
}

TEST_F(Sessions, JoinQueriesArePacedWithEachWhoAheadOfTheModes) {
    // The three joins arrive together, before the paced queue can empty. The script accepts the
    // client's lines only in this order, so a MODE sent ahead of a waiting WHO would leave it
    // incomplete.
    ScriptedServer server(kOpening + kWelcome +
                          "> :vorn!u@h JOIN #a\n> :vorn!u@h JOIN #b\n> :vorn!u@h JOIN #c\n"
                          "< WHO #a\n< WHO #b\n< WHO #c\n< MODE #a\n< MODE #b\n< MODE #c\n"
                          "> ERROR :done\nexpect-close\n");
    ConnectionConfig config = config_for(server.port());
    config.limits.paced_period = 150ms;
    // Taken before the connection is made, and only a lower bound of 5 * 150 ms = 750 ms is
    // checked, so a slow machine cannot fail the test.
    const auto started = SteadyClock::now();
    EXPECT_EQ(run(std::move(config)),
              (Lines{"connected", "joined #a", "joined #b", "joined #c",
                     "connectionLost: The server closed the connection: done"}));
    // Six lines at most one per period: the last goes five periods after the first.
    EXPECT_GE(SteadyClock::now() - started, 5 * 150ms);
    expect_completed(server);
}

TEST_F(Sessions, AFullEventChannelStillDeliversTheRealReason) {
    // The welcome and 255 messages fill the channel's 256 places exactly;
    // the ERROR that follows must still be reported once there is room.
    std::string script = kOpening + kWelcome;
    for (int i = 0; i < 255; ++i) {
        script += "> :nick!u@h PRIVMSG vorn :" + std::to_string(i) + "\n";
    }
    script += "> ERROR :bye\nexpect-close\n";
    ScriptedServer server(script);
    // The session runs on the runtime's workers from here on, while nobody takes its events; the
    // channel must stay unread until the server is done.
    auto started = start(config_for(server.port()));
    ASSERT_TRUE(started);
    expect_completed(server);  // the session has ended and closed the connection
    // Gives the session time to come upon the full channel with its final event before the reader
    // below starts to make room.
    std::this_thread::sleep_for(100ms);
    const Lines seen =
        test::run_to_end(m_runtime.executor(),
                         collect(std::move(started->events), std::move(started->handle), false));
    // The welcome, 255 messages and the closing reason: 1 + 255 + 1. The final event neither
    // replaced a queued one nor was dropped.
    ASSERT_EQ(seen.size(), 257u);
    EXPECT_EQ(seen.back(), "connectionLost: The server closed the connection: bye");
}

// A session that registers and then ends at the server's ERROR.
const std::string kShortSession = kOpening + kWelcome + "> ERROR :bye\nexpect-close\n";
const Lines kShortSessionEvents = {"connected",
                                   "connectionLost: The server closed the connection: bye"};

TEST_F(Sessions, TlsAndWebSocketTransports) {
    const PeerEnv certs = required_peer_env("certs");
    const auto roots = roots_of(certs.get("CERTS_CA"));
    struct Case {
        std::string name;
        bool tls;
        bool websocket;
    };
    // Plain TCP is left out, as the tests above already run over it.
    for (const Case& c :
         {Case{"tls", true, false}, Case{"ws", false, true}, Case{"wss", true, true}}) {
        ScriptedServerOptions options;
        if (c.tls) {
            options.tls_cert = certs.get("CERTS_SERVER_CERT");
            options.tls_key = certs.get("CERTS_SERVER_KEY");
        }
        options.websocket = c.websocket;
        ScriptedServer server(kShortSession, options);
        ConnectionConfig config = config_for(server.port());
        config.host = "localhost";
        config.tls = c.tls;
        // Copied for each case, because run consumes the config.
        config.trusted_roots = roots;
        if (c.websocket) {
            config.websocket_path = "/irc";
        }
        EXPECT_EQ(run(std::move(config)), kShortSessionEvents) << c.name;
        expect_completed(server);
    }
}

TEST_F(Sessions, TorThroughTheScriptedSocks5Front) {
    ScriptedServer tor(kShortSession, {.socks5_tor = true});
    auto target =
        prepare_proxy_target(ProxySettings{ProxyKind::Tor, "", tor.port(), "ignored"}, {});
    // Two things are ruled out before the double dereference below: an error in the Result, and an
    // empty optional, which would mean no proxy.
    ASSERT_TRUE(target && *target);
    // Nothing is reached at this port. The scripted front notes the host and port it is asked for
    // and then plays the IRC server itself.
    ConnectionConfig config = config_for(6697);
    config.host = "vornexample.onion";
    config.proxy_target = std::move(**target);
    EXPECT_EQ(run(std::move(config)), kShortSessionEvents);
    expect_completed(tor);
    const auto logins = tor.socks5_logins();
    // One login means one connection through the front. The host must arrive as the .onion name,
    // since such a name cannot be resolved by ordinary DNS and has to be left to the proxy.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].host, "vornexample.onion");
    EXPECT_EQ(logins[0].port, 6697);
}

TEST_F(Sessions, RealProxiesToInspircd) {
    const PeerEnv proxies = required_peer_env("proxies");
    const PeerEnv inspircd = required_peer_env("inspircd");
    const auto roots = roots_of(inspircd.get("INSPIRCD_CA"));
    struct Case {
        std::string name;
        ProxySettings proxy;
        bool tls;
    };
    const std::vector<Case> cases = {
        {"socks5", {ProxyKind::Socks5, "127.0.0.1", proxies.port("MICROSOCKS_PORT"), ""}, false},
        {"socks5 tls", {ProxyKind::Socks5, "127.0.0.1", proxies.port("MICROSOCKS_PORT"), ""}, true},
        {"http", {ProxyKind::Http, "127.0.0.1", proxies.port("TINYPROXY_PORT"), ""}, false},
        {"http tls", {ProxyKind::Http, "127.0.0.1", proxies.port("TINYPROXY_PORT"), ""}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto target = prepare_proxy_target(c.proxy, std::nullopt);
        ASSERT_TRUE(target && *target) << c.name;
        ConnectionConfig config =
            config_for(inspircd.port(c.tls ? "INSPIRCD_TLS_PORT" : "INSPIRCD_PORT"));
        config.host = "localhost";
        config.tls = c.tls;
        config.trusted_roots = roots;
        // The counter gives each case its own nickname, so it cannot clash with the one before it
        // if the server still holds that. Process 123456 uses sx3456n0 to sx3456n3.
        config.nickname = "sx" + std::to_string(::getpid() % 10000) + "n" + std::to_string(n++);
        config.proxy_target = std::move(**target);
        config.limits.registration = 20s;
        config.limits.welcome = 30s;
        const Lines seen = run(std::move(config), true);
        // Checked first, because front and back of an empty vector are undefined. Only the two
        // ends are compared: what a real server sends in between is its own affair.
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.front(), "connected") << c.name;
        EXPECT_EQ(seen.back(), "disconnected: Disconnected.") << c.name;
    }
}

TEST_F(Sessions, StrictTransportUpgradeAndPolicySave) {
    const PeerEnv sts = required_peer_env("inspircd_sts");
    const std::uint16_t tls_port = sts.port("INSPIRCD_STS_TLS_PORT");
    test::TestProfile profile;
    ConnectionConfig config = config_for(sts.port("INSPIRCD_STS_PORT"));
    // Mixed case on purpose: the policy is expected under "localhost" at the end, so the host must
    // be lowercased before it becomes a key.
    config.host = "LocalHost";
    config.trusted_roots = roots_of(sts.get("INSPIRCD_STS_CA"));
    config.nickname = "sts" + std::to_string(::getpid() % 100000);
    // Stored once after the verified registration and once more, stamped
    // anew, when the session has ended.
    auto saves = std::make_shared<std::atomic<int>>(0);
    // Wraps the real callback so that saves are counted as well as stored. The counter is atomic
    // and shared because the lambda moves into the session, which runs on the runtime's threads.
    // The host is read here, while the config is still whole; run moves it away later.
    config.save_sts_policy = [saves, save = make_save_sts_policy(profile.handle(), config.host)](
                                 std::uint16_t port, std::uint64_t duration) {
        ++*saves;
        save(port, duration);
    };
    config.limits.registration = 20s;
    config.limits.welcome = 30s;
    // The two times bracket the whole session, and with it both saves. The expiry is the time of a
    // save plus the policy's 300 seconds, so it must lie between before + 300000 and after +
    // 300000 milliseconds.
    const auto before = sts_time_ms(std::chrono::system_clock::now());
    const Lines seen = run(std::move(config), true);
    const auto after = sts_time_ms(std::chrono::system_clock::now());
    // At least three, so that the notice, "connected" and the final event are three different
    // entries.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0],
              "message * * The server requires a secure connection. Reconnecting "
              "securely on port " +
                  std::to_string(tls_port) + ".");
    EXPECT_EQ(seen[1], "connected");
    EXPECT_EQ(seen.back(), "disconnected: Disconnected.");
    EXPECT_EQ(saves->load(), 2);

    // The profile stays locked until the end of the test. The guard gives access to an optional,
    // hence the check before **guard reaches the profile itself.
    auto guard = profile.handle()->lock();
    ASSERT_TRUE(guard->has_value());
    auto map = load_sts_map(**guard);
    ASSERT_TRUE(map);
    // Two saves leave one entry, as the second replaces the first under the same host.
    ASSERT_EQ(map->size(), 1u);
    const auto& [host, policy] = *map->begin();
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(policy.port, tls_port);
    EXPECT_GE(policy.expires_at, before + 300000);
    EXPECT_LE(policy.expires_at, after + 300000);
}

}  // namespace
}  // namespace vorn::test
