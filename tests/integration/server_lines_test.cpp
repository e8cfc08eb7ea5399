// Whole sessions turning what a server says into events: against InspIRCd
// with a second, raw client on the other side of every conversation, and
// against the scripted server for what InspIRCd will not send (a nickname
// judged only after capability negotiation, a refused password, a changed
// casemapping, redactions, read markers, typing, error and WHOIS replies).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/base/utf8.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/attempt/session_start.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/scripted_server.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Modes are held as code points, and appending one directly to a string would not encode it; U'o'
// becomes "o".
std::string letter(char32_t mode) {
    std::string text;
    utf8::append(text, mode);
    return text;
}

// The separator goes before each part except the first, so an empty list gives an empty string and
// a single part stands alone.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : separator) + parts[i];
    }
    return text;
}

// One line per event with every field these tests look at.
std::string describe(const SessionEvent& event) {
    std::ostringstream out;
    // The type name comes first for all events. One without a branch below is that name alone, as
    // "connected" is.
    out << event_type_name(event);
    std::visit(
        [&out](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // The branches must be if constexpr: the lambda is instantiated for each event type,
            // and a plain if would have to compile e.sender for types that have no such field.
            if constexpr (std::is_same_v<E, MessageEvent>) {
                out << " " << e.sender << " " << e.target << " " << e.text;
            } else if constexpr (std::is_same_v<E, NoticeEvent>) {
                out << " " << e.sender << " " << e.text;
            } else if constexpr (std::is_same_v<E, JoinedEvent> || std::is_same_v<E, LeftEvent>) {
                out << " " << e.channel;
            } else if constexpr (std::is_same_v<E, MembersEvent>) {
                std::vector<std::string> names;
                for (const auto& m : e.members) {
                    // The colon is written even without modes, so an operator reads "o:vorn" and
                    // an ordinary member ":alice".
                    names.push_back(m.modes + ":" + m.nickname);
                }
                out << " " << e.channel << " " << joined(names, ",");
            } else if constexpr (std::is_same_v<E, MemberJoinedEvent>) {
                out << " " << e.channel << " " << e.member.nickname;
            } else if constexpr (std::is_same_v<E, MemberUpdatesEvent>) {
                std::vector<std::string> rows;
                for (const auto& u : e.updates) {
                    // away has three states: unset leaves the bare nickname, true adds "(away)"
                    // and false adds "(here)". An update that says nothing about away thus differs
                    // from one that says the member is back.
                    rows.push_back(u.nickname + (u.away ? (*u.away ? "(away)" : "(here)") : ""));
                }
                out << " " << joined(rows, ",");
            } else if constexpr (std::is_same_v<E, MemberLeftEvent>) {
                out << " " << e.channel << " " << e.nickname << " " << e.reason;
            } else if constexpr (std::is_same_v<E, MemberKickedEvent>) {
                out << " " << e.channel << " " << e.nickname << " by " << e.by << " " << e.reason;
            } else if constexpr (std::is_same_v<E, MemberQuitEvent>) {
                out << " " << e.nickname << " " << e.reason;
            } else if constexpr (std::is_same_v<E, KickedEvent>) {
                out << " " << e.channel << " by " << e.by << " " << e.reason;
            } else if constexpr (std::is_same_v<E, ChannelModeEvent>) {
                out << " " << e.channel << " " << e.nickname << " " << e.change;
            } else if constexpr (std::is_same_v<E, MemberRenamedEvent>) {
                out << " " << e.nickname << " " << e.new_nickname;
            } else if constexpr (std::is_same_v<E, MemberModeEvent>) {
                out << " " << e.channel << " " << e.nickname << " " << (e.granted ? "+" : "-")
                    << letter(e.mode);
            } else if constexpr (std::is_same_v<E, ChannelModesEvent>) {
                std::vector<std::string> modes;
                for (const auto& m : e.modes) {
                    // The argument follows its letter directly: a key "sesame" reads "ksesame", a
                    // mode without an argument just "n".
                    modes.push_back(letter(m.mode) + m.argument);
                }
                out << " " << e.channel << " " << joined(modes, ",");
            } else if constexpr (std::is_same_v<E, ModeListChangedEvent>) {
                out << " " << e.channel << " " << (e.added ? "+" : "-") << letter(e.mode) << " "
                    << e.mask << " by " << e.by;
            } else if constexpr (std::is_same_v<E, TopicEvent>) {
                out << " " << e.channel << " " << e.topic;
            } else if constexpr (std::is_same_v<E, WhoisEvent>) {
                // Parameters may contain spaces, so a bar marks where one ends and the next
                // begins.
                out << " " << e.nickname << " " << e.code << " " << joined(e.params, "|");
            } else if constexpr (std::is_same_v<E, ServerErrorEvent>) {
                // The bar stays when the context is empty, as in "serverError 464 |Password
                // incorrect".
                out << " " << e.code << " " << e.context << "|" << e.text;
            } else if constexpr (std::is_same_v<E, RedactedEvent>) {
                out << " " << e.sender << " " << e.target << " " << e.msgid;
            } else if constexpr (std::is_same_v<E, TypingEvent>) {
                out << " " << e.sender << " " << e.target << " " << to_text(e.state);
            } else if constexpr (std::is_same_v<E, ReadMarkerEvent>) {
                // A marker without a time is written as "null", which keeps it apart from any
                // number.
                out << " " << e.target << " " << (e.time ? std::to_string(*e.time) : "null");
            } else if constexpr (std::is_same_v<E, CasemappingEvent>) {
                out << " " << to_text(e.mapping);
            } else if constexpr (std::is_same_v<E, NicknameChangedEvent>) {
                out << " " << e.nickname;
            } else if constexpr (std::is_same_v<E, JoinFailedEvent>) {
                out << " " << e.channel << " " << e.reason;
            } else if constexpr (std::is_same_v<E, NicknameFailedEvent>) {
                out << " " << e.nickname << " " << e.reason;
            } else if constexpr (std::is_same_v<E, DisconnectedEvent> ||
                                 std::is_same_v<E, ConnectionLostEvent>) {
                out << ": " << e.reason;
            }
        },
        event.payload);
    return out.str();
}

// The events of one running session, taken from its channel as they come,
// for the test thread to wait on.
class EventWatch {
public:
    EventWatch(Runtime& runtime, Receiver<SessionEvent> events) {
        // The pump runs detached on the runtime's threads and shares ownership of the state, so it
        // may go on after this object is destroyed.
        asio::co_spawn(runtime.executor(), pump(std::move(events), m_state), asio::detached);
    }

    // The next event, or "timeout" after `limit`, or "closed".
    std::string next(std::chrono::milliseconds limit = test::kHangGuard) {
        std::unique_lock lock(m_state->mutex);
        // Wakes for an event or for the end of the channel. The predicate is checked under the
        // lock before waiting too, so something that arrived earlier is not missed.
        if (!m_state->changed.wait_for(lock, limit,
                                       [&] { return !m_state->seen.empty() || m_state->closed; })) {
            return "timeout";
        }
        // Queued events are handed out before the end is reported, so "closed" means that nothing
        // is left. Later calls return it again.
        if (m_state->seen.empty()) {
            return "closed";
        }
        std::string event = std::move(m_state->seen.front());
        m_state->seen.pop_front();
        return event;
    }

    // Skips events until `expected` arrives; false when it never does.
    bool skip_to(const std::string& expected) {
        // Kept for the failure message alone. The skipped events are gone from the queue, so a
        // later call cannot find them.
        std::vector<std::string> skipped;
        for (;;) {
            // The time limit applies to each event and not to the whole search, so a session that
            // keeps producing other events keeps this going.
            const std::string event = next();
            if (event == expected) {
                return true;
            }
            if (event == "timeout" || event == "closed") {
                ADD_FAILURE() << "no \"" << expected << "\" (" << event << ") after:\n"
                              << joined(skipped, "\n");
                return false;
            }
            skipped.push_back(event);
        }
    }

    // Skips events until every one of `expected` has arrived, in any order:
    // the answers to queries sent together may come in either order.
    bool skip_to_all(std::vector<std::string> expected) {
        // The list is taken by value because it is used up here. An event strikes out one match at
        // most, so a text listed twice has to arrive twice; what remains at a failure is what
        // never came.
        std::vector<std::string> skipped;
        while (!expected.empty()) {
            const std::string event = next();
            if (event == "timeout" || event == "closed") {
                ADD_FAILURE() << "no \"" << joined(expected, "\", \"") << "\" (" << event
                              << ") after:\n"
                              << joined(skipped, "\n");
                return false;
            }
            const auto found = std::find(expected.begin(), expected.end(), event);
            if (found != expected.end()) {
                expected.erase(found);
            } else {
                skipped.push_back(event);
            }
        }
        return true;
    }

    // The next events must be exactly these.
    void expect_next(const std::vector<std::string>& expected) {
        // Takes exactly as many events as are expected, so a further event shows up only in the
        // next call. Tests that end the session therefore list "closed" last. A wait that runs out
        // appears as "timeout" in the comparison.
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            seen.push_back(next());
        }
        EXPECT_EQ(seen, expected);
    }

private:
    // Shared by the runtime's threads, which fill it, and the test thread, which empties it. The
    // mutex guards all the other fields.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> seen;
        bool closed = false;
    };

    // Static and with parameters by value: the coroutine keeps its own receiver and state and
    // never touches the EventWatch, which may be gone before it resumes.
    static asio::awaitable<void> pump(Receiver<SessionEvent> events, std::shared_ptr<State> state) {
        while (auto event = co_await events.receive()) {
            // The lock is taken after the wait for an event and released before the next one, so
            // it is never held while the coroutine is suspended.
            std::lock_guard lock(state->mutex);
            state->seen.push_back(describe(*event));
            state->changed.notify_all();
        }
        std::lock_guard lock(state->mutex);
        // Set once the channel has ended, after its last event has been queued; next() relies on
        // that order.
        state->closed = true;
        state->changed.notify_all();
    }

    // Initialised before the constructor body runs, so the pump is handed a state that exists.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The line is given without a line end, unlike LiveConnection::send, whose callers write their
// own. take() works on this function's own copy of the text. If the request cannot be queued,
// ASSERT_TRUE leaves this helper and the test goes on.
void send_line(SessionHandle& handle, std::string line) {
    SessionRequest request;
    request.line = SecretBuffer::take(line);
    ASSERT_TRUE(handle.request_sender.try_send(std::move(request)));
}

class ServerLines : public ::testing::Test {
protected:
    Result<StartedSession, std::string> start(ConnectionConfig config,
                                              std::optional<SecretBuffer> password = {}) {
        // No SASL in these tests; a server password is passed along by the one test that needs it.
        return start_session(m_runtime, std::move(config), std::move(password), SaslChoice::none());
    }

    // A fixture member, so each test has a new runtime, and it outlives the servers, sessions and
    // watches that are local to the test body.
    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
};

// ---- The scripted server -------------------------------------------------

const std::string kOpening =
    "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :unknown-cap\n< CAP END\n";

ConnectionConfig scripted_config(std::uint16_t port) {
    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.nickname = "vorn";
    // Registration and the wait for the welcome have separate limits. Both are short because the
    // scripted server answers at once, and a test can shorten one further.
    config.limits.registration = 2s;
    config.limits.welcome = 2s;
    config.limits.paced_period = 50ms;
    return config;
}

TEST_F(ServerLines, ANicknameInUseAfterNegotiationTakesTheNextBackup) {
    // The opening offers just a capability that is not requested, so negotiation goes straight to
    // CAP END. The nickname is refused after that, when the session is already waiting for the
    // welcome.
    ScriptedServer server(kOpening +
                          "> :srv 433 * vorn :Nickname is already in use\n< NICK vorn2\n"
                          "> :srv 433 * vorn2 :Nickname is already in use\n< NICK vorn3\n"
                          "> :srv 001 vorn3 :Welcome\n"
                          "> :vorn3!u@h PRIVMSG vorn3 :hi\n> ERROR :bye\nexpect-close\n");
    ConnectionConfig config = scripted_config(server.port());
    // The refusals walk down this list: vorn and vorn2 are in use, vorn3 is welcomed, and vorn4 is
    // never asked for.
    config.alt_nicknames = {"vorn2", "vorn3", "vorn4"};
    auto started = start(std::move(config));
    ASSERT_TRUE(started);
    EventWatch watch(m_runtime, std::move(started->events));
    // The two refusals give no events of their own. One nicknameChanged follows "connected",
    // because the welcomed nickname is not the configured one.
    watch.expect_next({"connected", "nicknameChanged vorn3", "message vorn3 vorn3 hi",
                       "connectionLost: The server closed the connection: bye", "closed"});
    // The script ends in expect-close, so completion also requires the session to close its side
    // after the ERROR line.
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(ServerLines, TheWelcomesNicknameIsTheSessions) {
    // The welcome names vorn_ although vorn was asked for and nothing was refused. The NICK line
    // that follows comes from vorn_, so it is taken as our own change only if the session adopted
    // that name.
    ScriptedServer server(kOpening +
                          "> :srv 001 vorn_ :Welcome\n> :vorn_!u@h NICK other\n"
                          "> ERROR :bye\nexpect-close\n");
    auto started = start(scripted_config(server.port()));
    ASSERT_TRUE(started);
    EventWatch watch(m_runtime, std::move(started->events));
    // The second change arrives as nicknameChanged and not as memberRenamed, which is how a change
    // by somebody else is reported.
    watch.expect_next({"connected", "nicknameChanged vorn_", "nicknameChanged other",
                       "connectionLost: The server closed the connection: bye", "closed"});
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(ServerLines, AnErroneousNicknameBeforeTheWelcomeFails) {
    ScriptedServer server(kOpening + "> :srv 432 * vorn :Erroneous Nickname\nexpect-close\n");
    ConnectionConfig config = scripted_config(server.port());
    // A backup is available but must stay unused: the script expects no further NICK after 432, so
    // sending one would fail it. Only a nickname in use (433) moves on to the list.
    config.alt_nicknames = {"vorn2"};
    // Nothing follows the refusal, so the session ends when this limit runs out; a short one keeps
    // the test quick.
    config.limits.welcome = 300ms;
    auto started = start(std::move(config));
    ASSERT_TRUE(started);
    EventWatch watch(m_runtime, std::move(started->events));
    // The refusal is reported at once and the session ends later, with the timeout as its reason.
    watch.expect_next({"nicknameFailed vorn The server rejected that nickname.",
                       "disconnected: Server registration timed out. Check the server settings "
                       "and try again.",
                       "closed"});
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(ServerLines, AWrongServerPasswordEndsWithTheServersText) {
    const PeerEnv certs = required_peer_env("certs");
    auto roots = read_trusted_roots_pem(certs.get("CERTS_CA"));
    ASSERT_TRUE(roots);
    ScriptedServerOptions options;
    options.tls_cert = certs.get("CERTS_SERVER_CERT");
    options.tls_key = certs.get("CERTS_SERVER_KEY");
    // The password has to be the very first line, ahead of CAP LS, so it is put in front of the
    // shared opening.
    ScriptedServer server("< PASS :wrong\n" + kOpening +
                              "> :srv 464 vorn :Password incorrect\n"
                              "> ERROR :Closing link: (vorn@127.0.0.1) [Access denied]\n"
                              "expect-close\n",
                          options);
    ConnectionConfig config = scripted_config(server.port());
    // This test connects over TLS and checks the server's certificate against the roots read
    // above, so the host is given by name and not as the address.
    config.host = "localhost";
    config.tls = true;
    config.trusted_roots = std::move(roots).value();
    auto started = start(std::move(config), SecretBuffer("wrong"));
    ASSERT_TRUE(started) << started.error();
    EventWatch watch(m_runtime, std::move(started->events));
    // No "connected" appears because no welcome came. The context of the 464 is empty, hence the
    // space right before the bar.
    watch.expect_next({"serverError 464 |Password incorrect",
                       "connectionLost: The server closed the connection: Closing link: "
                       "(vorn@127.0.0.1) [Access denied]",
                       "closed"});
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(ServerLines, ACasemappingChangeRekeysTheSessionTables) {
    // Under the default casemapping {} and [] are the same letters in two cases, so #chan{1} and
    // #Chan[1] are one channel. Under ascii they are two, and only A to Z still fold. The change
    // arrives halfway through a NAMES list, with two members already collected.
    ScriptedServer server(kOpening +
                          "> :srv 001 vorn :Welcome\n"
                          "> :vorn!u@h JOIN #Chan[1]\n< WHO #Chan[1]\n< MODE #Chan[1]\n"
                          "> :srv 324 vorn #chan{1} +n\n"
                          "> :srv 353 vorn = #chan{1} :@vorn alice\n"
                          "> :srv 005 vorn CASEMAPPING=ascii :are supported by this server\n"
                          "> :srv 353 vorn = #CHAN[1] :bob\n"
                          "> :srv 366 vorn #chan[1] :End of /NAMES list.\n"
                          "> :srv 324 vorn #chan{1} +t\n"
                          "> :srv 324 vorn #CHAN[1] +s\n"
                          "> :vorn!u@h PART #chan[1]\n"
                          "> :srv 324 vorn #chan[1] +m\n"
                          "> ERROR :bye\nexpect-close\n");
    auto started = start(scripted_config(server.port()));
    ASSERT_TRUE(started);
    EventWatch watch(m_runtime, std::move(started->events));
    // The +n for #chan{1} counts because it comes before the change. vorn and alice, collected
    // under the old key, are joined by bob under the new one. Afterwards +t for #chan{1} names a
    // channel we are not in and gives no event, while +s for #CHAN[1] does. The +m comes after we
    // left and gives none either.
    watch.expect_next({"connected", "joined #Chan[1]", "channelModes #chan{1} n",
                       "casemapping ascii", "members #chan[1] o:vorn,:alice,:bob",
                       "channelModes #CHAN[1] s", "left #chan[1]",
                       "connectionLost: The server closed the connection: bye", "closed"});
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(ServerLines, RedactionsReadMarkersTypingErrorsAndWhois) {
    // Each line stands for one kind of message. Typing "active" is sent twice on purpose, and the
    // 401 for ghost comes without a WHOIS having been sent.
    ScriptedServer server(kOpening +
                          "> :srv 001 vorn :Welcome\n"
                          "> :alice!a@h REDACT #c msg7 :spam\n"
                          "> :srv MARKREAD #c timestamp=2026-01-02T03:04:05.006Z\n"
                          "> :srv MARKREAD alice *\n"
                          "> @+typing=active :alice!a@h TAGMSG #c\n"
                          "> @+typing=active :alice!a@h TAGMSG #c\n"
                          "> @+typing=done :alice!a@h TAGMSG #c\n"
                          "> :srv 401 vorn ghost :No such nick\n"
                          "> :srv 482 vorn #c :You must be a channel op\n"
                          "> :srv 311 vorn bob b example.org * :Bob B\n"
                          "> :srv 318 vorn bob :End of /WHOIS list.\n"
                          "> :srv 475 vorn #locked :Cannot join channel (+k)\n"
                          "> ERROR :bye\nexpect-close\n");
    auto started = start(scripted_config(server.port()));
    ASSERT_TRUE(started);
    EventWatch watch(m_runtime, std::move(started->events));
    // 2026-01-02T03:04:05.006Z is 1767323045006 in milliseconds, and "*" means no marker. The
    // repeated "active" gives no second event. A 401 may answer a WHOIS as well as a message, so
    // it is reported as both, while 482 is a server error alone. The 475 becomes a joinFailed with
    // vorn's own wording and no serverError.
    watch.expect_next({"connected", "redacted alice #c msg7", "readMarker #c 1767323045006",
                       "readMarker alice null", "typing alice #c active", "typing alice #c done",
                       "serverError 401 ghost|No such nick", "whois ghost 401 ghost|No such nick",
                       "serverError 482 #c|You must be a channel op",
                       "whois bob 311 bob|b|example.org|*|Bob B",
                       "whois bob 318 bob|End of /WHOIS list.",
                       "joinFailed #locked The channel key is incorrect or missing.",
                       "connectionLost: The server closed the connection: bye", "closed"});
    EXPECT_TRUE(server.finish().completed);
}

// ---- InspIRCd, with a raw client as the other party -------------------------

RegistrationContext peer_context(const std::string& nickname) {
    // No backups are set, so the raw client either gets exactly this nickname or fails to
    // register. The expected events spell the name out.
    RegistrationContext context;
    context.nickname = nickname;
    return context;
}

TEST_F(ServerLines, InspircdConversationWithARawClient) {
    const PeerEnv env = required_peer_env("inspircd");
    const std::string me = unique_nick("sv");
    const std::string peer = unique_nick("pr");
    // A channel that nobody is in makes its first member the operator, and the mode, topic and
    // kick steps below depend on that.
    const std::string channel = "#" + unique_nick("lines");

    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = env.port("INSPIRCD_PORT");
    config.nickname = me;
    // A real server can take longer to let a client in than the scripted one, so these limits are
    // far wider.
    config.limits.registration = 20s;
    config.limits.welcome = 30s;
    config.limits.paced_period = 50ms;
    auto started = start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    // A reference into started, which has to stay alive to the end of the test; only its events
    // are moved out below.
    SessionHandle& handle = started->handle;
    EventWatch watch(m_runtime, std::move(started->events));
    // The server may send lines of its own around the welcome, so the start is searched for and
    // not compared exactly.
    ASSERT_TRUE(watch.skip_to("connected"));

    send_line(handle, "JOIN " + channel);
    ASSERT_TRUE(watch.skip_to("joined " + channel));
    // The "o" confirms that we are the channel's operator before anything relies on it.
    ASSERT_TRUE(watch.skip_to("members " + channel + " o:" + me));
    // The join's WHO and mode query are answered in either order.
    ASSERT_TRUE(
        watch.skip_to_all({"memberUpdates " + me + "(here)", "channelModes " + channel + " n,t"}));

    // The other party connects after our own join has settled, so it appears as a memberJoined and
    // not in the first member list.
    LiveConnection other(env.port("INSPIRCD_PORT"));
    RegistrationContext context = peer_context(peer);
    ASSERT_TRUE(other.register_as(context));
    ASSERT_NE(other.read_until("001").find(" 001 " + peer), std::string::npos);
    other.send("JOIN " + channel + "\r\n");
    // Waiting here makes sure that both are in the channel and the queue is drained, so the steps
    // below can compare events exactly.
    ASSERT_TRUE(watch.skip_to("memberJoined " + channel + " " + peer));

    // Messages both ways; with echo-message our own comes back as a message.
    other.send("PRIVMSG " + channel + " :hello all\r\nPRIVMSG " + me + " :hello you\r\n");
    watch.expect_next({"message " + peer + " " + channel + " hello all",
                       "message " + peer + " " + me + " hello you"});
    send_line(handle, "PRIVMSG " + channel + " :our own");
    watch.expect_next({"message " + me + " " + channel + " our own"});
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow: in
    // "\x01ACTION" the A and the C would become part of it. CLIENTINFO is split below for the same
    // reason, while VERSION, PING and TIME begin with no hex digit.
    other.send("PRIVMSG " + channel +
               " :\x01"
               "ACTION waves\x01\r\n");
    watch.expect_next({"message " + peer + " " + channel +
                       " \x01"
                       "ACTION waves\x01"});

    // Notices: to the channel, to its operators only, to us.
    other.send("NOTICE " + channel + " :to all\r\nNOTICE @" + channel + " :to ops\r\nNOTICE " + me +
               " :to you\r\n");
    // Notices to the channel are shown as messages there, and the one to "@" plus the channel is
    // filed under the channel without the prefix. We receive it because we are its operator. Only
    // the private one is a notice event.
    watch.expect_next({"message " + peer + " " + channel + " to all",
                       "message " + peer + " " + channel + " to ops",
                       "notice " + peer + " to you"});

    // Four CTCP requests: four shown, three answered.
    other.send("PRIVMSG " + me + " :\x01VERSION\x01\r\nPRIVMSG " + me +
               " :\x01PING 1234\x01\r\nPRIVMSG " + me + " :\x01TIME\x01\r\nPRIVMSG " + me +
               " :\x01"
               "CLIENTINFO\x01\r\n");
    // The sender is "*" and the target is the peer, so the request shows in the conversation with
    // the peer as "← peer: VERSION".
    watch.expect_next({"message * " + peer + " ← " + peer + ": VERSION",
                       "message * " + peer + " ← " + peer + ": PING 1234",
                       "message * " + peer + " ← " + peer + ": TIME",
                       "message * " + peer + " ← " + peer + ": CLIENTINFO"});
    // Sent after all four requests have been shown, so its arrival at the peer marks the end of
    // the answers, and counting them before it needs no timeout.
    send_line(handle, "PRIVMSG " + peer + " :fence");
    const auto lines = other.read_lines_until("PRIVMSG", "fence");
    std::vector<std::string> answers;
    for (const auto& line : lines) {
        // CTCP answers are notices whose text begins with \x01; the other lines the peer received
        // are passed over.
        if (line.find(" NOTICE " + peer + " :\x01") != std::string::npos) {
            // Two characters are skipped, the colon and the opening \x01, so each answer keeps
            // just its closing \x01.
            answers.push_back(line.substr(line.find(":\x01") + 2));
        }
    }
    // CLIENTINFO is shown but gets no answer, hence three for four requests. PING returns its
    // argument, and the text after TIME varies, so that one is checked by its start.
    ASSERT_EQ(answers.size(), 3u) << joined(lines, "\n");
    EXPECT_EQ(answers[0], "VERSION vorn\x01");
    EXPECT_EQ(answers[1], "PING 1234\x01");
    EXPECT_TRUE(answers[2].starts_with("TIME ")) << answers[2];
    // Our own fence comes back through echo-message and has to be taken off the queue before the
    // next exact comparison.
    watch.expect_next({"message " + me + " " + peer + " fence"});

    // Modes and topic, set by us as the channel's operator.
    send_line(handle, "MODE " + channel + " +o " + peer);
    // One line from the server gives two events: the change as the channel sees it, with who made
    // it, and the member's new mode.
    watch.expect_next({"channelMode " + channel + " " + me + " +o " + peer,
                       "memberMode " + channel + " " + peer + " +o"});
    send_line(handle, "MODE " + channel + " +v " + peer);
    watch.expect_next({"channelMode " + channel + " " + me + " +v " + peer,
                       "memberMode " + channel + " " + peer + " +v"});
    send_line(handle, "MODE " + channel + " +b *!*@bad.example");
    // A ban concerns a list and no member, so the second event is modeListChanged, which names the
    // mask and who set it.
    watch.expect_next({"channelMode " + channel + " " + me + " +b *!*@bad.example",
                       "modeListChanged " + channel + " +b *!*@bad.example by " + me});
    send_line(handle, "MODE " + channel + " +k sesame");
    ASSERT_TRUE(watch.skip_to("channelMode " + channel + " " + me + " +k sesame"));
    // The key is one of the channel's settings, so the full set of modes follows the change. Its
    // order is not fixed here, so the test looks for "ksesame" anywhere in it.
    const std::string modes = watch.next();
    EXPECT_TRUE(modes.starts_with("channelModes " + channel + " ") &&
                modes.find("ksesame") != std::string::npos)
        << modes;
    send_line(handle, "TOPIC " + channel + " :a new topic");
    watch.expect_next({"topic " + channel + " a new topic"});

    // The other party renames, goes away, is kicked, comes back and quits.
    other.send("NICK " + peer + "x\r\n");
    // From here on the other party is known by the nickname ending in x.
    watch.expect_next({"memberRenamed " + peer + " " + peer + "x"});
    other.send("AWAY :lunch\r\n");
    watch.expect_next({"memberUpdates " + peer + "x(away)"});
    // Asks for the whole channel again: the reply has a row for each member and arrives as one
    // memberUpdates, with the away state set before still in it.
    send_line(handle, "WHO " + channel);
    const std::string who = watch.next();  // the rows in the server's order
    EXPECT_TRUE(who.starts_with("memberUpdates ") && who.find(me + "(here)") != std::string::npos &&
                who.find(peer + "x(away)") != std::string::npos)
        << who;
    send_line(handle, "KICK " + channel + " " + peer + "x :out");
    watch.expect_next({"memberKicked " + channel + " " + peer + "x by " + me + " out"});
    // The join has to give the key set above. Both lines go out in one write, and the server
    // handles them in order, so the quit is seen after the join.
    other.send("JOIN " + channel + " sesame\r\nQUIT :done here\r\n");
    // With away-notify the server tells at once that the one who joined is away.
    watch.expect_next({"memberJoined " + channel + " " + peer + "x",
                       "memberUpdates " + peer + "x(away)", "memberQuit " + peer + "x done here"});

    // A LIST fills the channel-list cache.
    handle.channel_list->mark_channel_list_requested();
    // The request was marked before this line is sent. A LIST gives no event of its own, so the
    // message after it serves as a fence: once its echo arrives, the listing that came before it
    // has been taken in.
    send_line(handle, "LIST");
    send_line(handle, "PRIVMSG " + channel + " :listed");
    watch.expect_next({"message " + me + " " + channel + " listed"});
    const auto status = handle.channel_list->channel_list_status(channel);
    EXPECT_EQ(status.status, ChannelListState::Updated);
    // Guards the entries[0] reads that follow.
    ASSERT_FALSE(status.entries.empty());
    EXPECT_EQ(status.entries[0].channel, channel);
    // The other party has quit, so we are the one user left.
    EXPECT_EQ(status.entries[0].users, 1u);
    // Compared by its end, since a server may put other text, such as the channel's modes, in
    // front of the topic.
    EXPECT_TRUE(status.entries[0].topic.ends_with("a new topic")) << status.entries[0].topic;

    send_line(handle, "PART " + channel);
    watch.expect_next({"left " + channel});
    // The session is ended from our side, so the reason is vorn's own text and the event is
    // disconnected, not connectionLost.
    cancel_session(handle);
    ASSERT_TRUE(watch.skip_to("disconnected: Disconnected."));
}

}  // namespace
}  // namespace vorn::test
