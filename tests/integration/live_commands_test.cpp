// The commands of a running server as the interface calls them, through the
// dispatcher, on a server connected with connect_server: byte for byte
// against the scripted server for what no packaged server speaks (multiline
// batches, read markers, typing notices, the exact QUIT lines), and against
// ngircd (no echo-message) and InspIRCd (echo-message) with a raw client as
// the other party. Runs with a keyring of its own, in which nothing is
// saved.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <regex>
#include <string>

#include "app/commands/connect/disconnect_command.hpp"
#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/irc/services_password.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/live_connection.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Base classes are built in order: the file exists before the states.
struct ProfileFile {
    vorn::test::TestProfile file;
};

// A notice to the services and the text its saved copy keeps.
struct ServiceNotice {
    const char* target;
    const char* text;
    const char* stored;

    // As the history keeps it: the echo is our own line; without one, the
    // notice leaves a line of its own ("→ NickServ: …").
    std::string kept(bool echo) const {
        return echo ? std::string(stored) : local_echo_text(target, stored);
    }
};

class LiveCommands : protected ProfileFile, public ::testing::Test {
protected:
    LiveCommands() : states(vorn::test::command_profile(file.handle())) {
        replace_settings(*states.profile.settings_holder, GeneralSettings{.send_typing = true});
    }

    ~LiveCommands() override {
        auto running = states.sessions.lock();
        for (auto& [id, connection] : *running) {
            stop_connection(connection.handle);
        }
        running->clear();
    }

    std::string call(const std::string& name, const std::string& body = "{}") {
        auto pending = vorn::test::command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return vorn::test::reply_text(pending.wait());
    }

    // Saves server 1 at `port` and connects it, returning once the server
    // has welcomed the client.
    void connect(std::uint16_t port, const std::string& nick) {
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
            "details) VALUES (1, 'live', '127.0.0.1', " +
            std::to_string(port) + ", '" + nick + "', 0, 0, 'rfc1459', '{}');");
        ASSERT_EQ(call("connect_server",
                       R"({"id": 1, "auth": null, "useSaved": false, "serverPassword": null,
                           "useSavedServerPassword": false, "useClientCertificate": false})"),
                  "null");
        const std::string subscribed = call("subscribe_server", R"({"id": 1})");
        const std::size_t at = subscribed.find("\"subscription\":");
        ASSERT_NE(at, std::string::npos) << subscribed;
        poll = "{\"subscription\": " +
               subscribed.substr(at + 15, subscribed.find_first_of(",}", at + 15) - at - 15) + "}";
        if (subscribed.find("\"status\":\"connected\"") == std::string::npos) {
            ASSERT_TRUE(follow_until("\"type\":\"connected\""));
        }
    }

    // Follows the server's events until one holds `needle`; false when none
    // came before the hang guard.
    bool follow_until(const std::string& needle) {
        const auto deadline = std::chrono::steady_clock::now() + test::kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string reply = call("next_events", poll);
            EXPECT_NE(reply.find("\"type\":\"events\""), std::string::npos) << reply;
            if (reply.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool running() { return states.sessions.lock()->count(1) == 1; }

    void notices_to_the_services(bool echo);

    void send_notices(const std::vector<ServiceNotice>& notices) {
        for (const auto& notice : notices) {
            EXPECT_EQ(call("send_notice", std::string(R"({"id": 1, "target": ")") + notice.target +
                                              R"(", "text": ")" + notice.text + R"("})"),
                      "null")
                << notice.text;
        }
    }

    AppStates states;
    std::string poll;  // next_events' arguments for server 1, once connected
    Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    CommandDispatcher dispatcher{states, runtime, command_routes()};
};

// ---- The scripted server ----------------------------------------------------

// A registration offered `offered`, asking for and granted `granted`.
std::string opening(const std::string& offered, const std::string& granted) {
    return "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n> :srv CAP * LS :" + offered +
           "\n< CAP REQ :" + granted + "\n> :srv CAP vorn ACK :" + granted +
           "\n< CAP END\n> :srv 001 vorn :Welcome\n";
}

// Runs first in its own process, so that its batches are the first ones.
TEST_F(LiveCommands, FirstBatchesOfTheProcessAreNumberedFromOne) {
    ScriptedServer server(
        opening("batch draft/multiline=max-bytes=4096,max-lines=10", "batch draft/multiline") +
        "< BATCH +ml1 draft/multiline bob\n"
        "< @batch=ml1 PRIVMSG bob :a\n"
        "< @batch=ml1 PRIVMSG bob :b\n"
        "< BATCH -ml1\n"
        "< BATCH +ml3 draft/multiline bob\n"
        "< @batch=ml3 PRIVMSG bob :c\n"
        "< BATCH -ml3\n"
        "< QUIT\n> ERROR :bye\nexpect-close\n");
    connect(server.port(), "vorn");
    const std::regex stored(R"(\[[0-9]+,false,"vorn",false\])");
    const std::string first =
        call("send_multiline", R"({"id": 1, "target": "bob", "lines": ["a", "b"]})");
    EXPECT_TRUE(std::regex_match(first, stored)) << first;
    const std::string too_long(511 - 13, 'x');  // "PRIVMSG bob :" is 13 bytes
    EXPECT_EQ(
        call("send_multiline", R"({"id": 1, "target": "bob", "lines": [")" + too_long + R"("]})"),
        "null");
    const std::string third =
        call("send_multiline", R"({"id": 1, "target": "bob", "lines": ["c"]})");
    EXPECT_TRUE(std::regex_match(third, stored)) << third;
    EXPECT_EQ(file.rows("SELECT text FROM messages WHERE buffer = 'bob' ORDER BY id"),
              (std::vector<std::string>{"a\nb", "c"}));
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": ""})"), "null");
    EXPECT_FALSE(running());
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(LiveCommands, ReadMarkersAndTypingNoticesGoOutExactly) {
    ScriptedServer server(
        opening("message-tags draft/read-marker", "message-tags draft/read-marker") +
        "< MARKREAD #c timestamp=1970-01-02T00:00:01.500Z\n"
        "< @+typing=active TAGMSG bob\n"
        "< @+typing=paused TAGMSG bob\n"
        "< QUIT :bye all\n> ERROR :bye\nexpect-close\n");
    connect(server.port(), "vorn");
    EXPECT_EQ(call("mark_read", R"({"id": 1, "target": "#c", "time": 86401500})"), "null");
    for (const char* state : {"active", "active", "paused", "paused"}) {
        EXPECT_EQ(call("set_typing",
                       R"({"id": 1, "target": "bob", "state": ")" + std::string(state) + R"("})"),
                  "null");
    }
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": "bye all"})"), "null");
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(LiveCommands, WithoutAQuitTextNoQuitLineIsSent) {
    ScriptedServer server(opening("message-tags", "message-tags") + "expect-close\n");
    connect(server.port(), "vorn");
    EXPECT_EQ(call("mark_read", R"({"id": 1, "target": "#c", "time": 0})"),
              "error: This server does not keep read markers.");
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": null})"), "null");
    EXPECT_FALSE(running());
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(LiveCommands, AServerIgnoringTheQuitIsCutAfterTheWait) {
    ScriptedServer server(opening("message-tags", "message-tags") + "< QUIT :bye\nexpect-close\n");
    connect(server.port(), "vorn");
    const auto started = std::chrono::steady_clock::now();
    auto done = asio::co_spawn(
        runtime.command_strand(),
        disconnect_server_with(states.sessions, 1, std::string("bye"), QuitTiming{300ms, 20ms}),
        asio::use_future);
    // The server never closes on its own, so the disconnect ending at all
    // shows the cut; how long it took beyond the wait is the machine's.
    ASSERT_EQ(done.wait_for(test::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_FALSE(running());
    EXPECT_TRUE(server.finish().completed);
}

// Without echo-message the command stores our own copy; a password given to
// NickServ goes out as typed but is stored masked, as the history shows it.
// "/msg NickServ ID pw" and the same words typed in the NickServ conversation
// both reach the command as a message to NickServ.
TEST_F(LiveCommands, APasswordForNickServIsMaskedInTheCopyTheCommandStores) {
    const struct {
        const char* target;
        const char* json_text;  // as the interface sends it
        const char* line;       // as the server reads it
        const char* stored;
    } sends[] = {
        {"NickServ", "IDENTIFY hunter2", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"NickServ@services.example", "SET\\tPASSWORD hunter3", "SET\tPASSWORD hunter3",
         "SET\tPASSWORD ********"},
        {"NickServ", "ID hunter4", "ID hunter4", "ID ********"},
        {"nickserv", "id vorn hunter5", "id vorn hunter5", "id vorn ********"},
        {"NickServ@services.example", "ID\\thunter6", "ID\thunter6", "ID\t********"},
        // ChanServ's ID is its IDENTIFY, and takes the channel's password.
        {"ChanServ", "ID #vorn token", "ID #vorn token", "ID #vorn ********"},
        {"ChanServ", "OP #vorn token", "OP #vorn token", "OP #vorn token"},
    };
    std::string script = opening("message-tags", "message-tags");
    for (const auto& send : sends) {
        script += std::string("< PRIVMSG ") + send.target + " :" + send.line + "\n";
    }
    ScriptedServer server(script + "< QUIT\n> ERROR :bye\nexpect-close\n");
    connect(server.port(), "vorn");
    const std::regex stored(R"(\[[0-9]+,false,"vorn",false\])");
    std::vector<std::string> expected;
    for (const auto& send : sends) {
        const std::string reply =
            call("send_message", std::string(R"({"id": 1, "target": ")") + send.target +
                                     R"(", "text": ")" + send.json_text + R"("})");
        EXPECT_TRUE(std::regex_match(reply, stored)) << send.line << ": " << reply;
        expected.emplace_back(send.stored);
    }
    EXPECT_EQ(file.rows("SELECT text FROM messages ORDER BY id"), expected);
    const std::string history = call("load_history", R"({"id": 1, "buffer": "nickserv"})");
    EXPECT_NE(history.find(R"("text":"IDENTIFY ********")"), std::string::npos) << history;
    EXPECT_NE(history.find(R"("text":"ID ********")"), std::string::npos) << history;
    EXPECT_EQ(history.find("hunter"), std::string::npos) << history;
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": ""})"), "null");
    EXPECT_TRUE(server.finish().completed);
}

// A notice to the services leaves the line "→ NickServ: …" when the server
// does not echo it, and comes back as our own line when it does; either is
// stored with the password masked, as a message with its text would be, and
// neither the notice as the input held it nor a password typed into the
// conversation is kept as a draft.
void LiveCommands::notices_to_the_services(bool echo) {
    const std::vector<ServiceNotice> notices = {
        {"NickServ", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"NickServ", "ID hunter3", "ID ********"},
        {"nickserv@services.example", "id vorn hunter4", "id vorn ********"},
        {"ChanServ", "ID #vorn hunter5", "ID #vorn ********"},
        // Kept as typed: no password in them.
        {"NickServ", "HELP IDENTIFY", "HELP IDENTIFY"},
        {"ChanServ", "ID vorn", "ID vorn"},
        {"ChanServ", "OP #vorn vorn", "OP #vorn vorn"},
    };
    const std::string caps = echo ? "echo-message message-tags" : "message-tags";
    std::string script = opening(caps, caps);
    std::vector<std::string> expected;
    for (const auto& notice : notices) {
        const std::string line = std::string("NOTICE ") + notice.target + " :" + notice.text;
        script += "< " + line + "\n";
        if (echo) {
            script += "> :vorn!vorn@host " + line + "\n";
        }
        expected.push_back(notice.kept(echo));
    }
    // The session reads this only once every notice has left its line.
    script += "> :bob!bob@host PRIVMSG vorn :fence\n< QUIT\n> ERROR :bye\nexpect-close\n";
    ScriptedServer server(script);
    connect(server.port(), "vorn");
    send_notices(notices);
    ASSERT_TRUE(follow_until("fence"));
    expected.emplace_back("fence");
    EXPECT_EQ(file.rows("SELECT text FROM messages ORDER BY id"), expected);
    const std::string history = call("load_history", R"({"id": 1, "buffer": "nickserv"})");
    EXPECT_NE(history.find("IDENTIFY ********"), std::string::npos) << history;
    EXPECT_EQ(history.find("hunter"), std::string::npos) << history;
    const struct {
        const char* buffer;
        const char* text;
        const char* kept;  // as load_draft answers
    } drafts[] = {
        {"NickServ", "/notice NickServ IDENTIFY hunter2", "null"},
        {"ChanServ", "/notice ChanServ ID #vorn hunter5", "null"},
        {"ChanServ", "ID #vorn hunter5", "null"},
        {"ChanServ", "OP #vorn vorn", R"("OP #vorn vorn")"},
    };
    for (const auto& draft : drafts) {
        const std::string buffer = std::string(R"({"id": 1, "buffer": ")") + draft.buffer + "\"";
        EXPECT_EQ(call("save_draft", buffer + R"(, "text": ")" + draft.text + "\"}"), "null");
        EXPECT_EQ(call("load_draft", buffer + "}"), draft.kept) << draft.text;
    }
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": ""})"), "null");
    EXPECT_TRUE(server.finish().completed);
}

TEST_F(LiveCommands, APasswordInANoticeToTheServicesIsStoredMaskedWithoutAnEcho) {
    notices_to_the_services(false);
}

TEST_F(LiveCommands, APasswordInANoticeToTheServicesIsStoredMaskedFromItsEcho) {
    notices_to_the_services(true);
}

// ---- Real servers, with a raw client as the other party ---------------------

RegistrationContext peer_context(const std::string& nickname) {
    RegistrationContext context;
    context.nickname = nickname;
    return context;
}

class LiveCommandsOnRealServers : public LiveCommands {
protected:
    void notices_to_real_services(std::string_view peer_name, std::string_view port_key, bool echo);

    std::string message(const std::string& target, const std::string& text) {
        return call("send_message",
                    R"({"id": 1, "target": ")" + target + R"(", "text": ")" + text + R"("})");
    }

    // Sends a 510-byte message, refuses a 511-byte one without sending it,
    // asks for a CTCP PING with the time, and answers what the server's echo
    // means for storing.
    void talk_to_a_raw_client(std::string_view peer_name, std::string_view port_key,
                              bool echo_message) {
        const PeerEnv env = required_peer_env(peer_name);
        const std::uint16_t port = env.port(port_key);
        const std::string me = unique_nick("lc");
        const std::string peer = unique_nick("lp");
        LiveConnection other(port);
        RegistrationContext context = peer_context(peer);
        ASSERT_TRUE(other.register_as(context));
        ASSERT_NE(other.read_until("001").find(" 001 " + peer), std::string::npos);
        connect(port, me);

        const std::string prefix = "PRIVMSG " + peer + " :";
        const std::string at_limit = std::string(510 - prefix.size() - 4, 'x') + "tail";
        const std::string reply = message(peer, at_limit);
        if (echo_message) {
            EXPECT_EQ(reply, R"([null,false,")" + me + R"(",true])");
        } else {
            EXPECT_TRUE(
                std::regex_match(reply, std::regex(R"(\[[0-9]+,false,")" + me + R"(",false\])")))
                << reply;
            EXPECT_EQ(file.rows("SELECT text FROM messages WHERE buffer = '" + peer + "'"),
                      std::vector<std::string>{at_limit});
        }
        EXPECT_EQ(message(peer, at_limit + "x"), "error: Message is too long for this server.");
        EXPECT_EQ(call("send_ctcp", R"({"id": 1, "target": ")" + peer +
                                        R"(", "command": "ping", "params": ""})"),
                  "null");
        EXPECT_NE(message(peer, "fence").find(me), std::string::npos);

        std::vector<std::string> heard;
        for (const auto& line : other.read_lines_until("PRIVMSG", "fence")) {
            const std::string to_peer = " PRIVMSG " + peer + " :";
            if (const std::size_t at = line.find(to_peer); at != std::string::npos) {
                heard.push_back(line.substr(at + to_peer.size()));
            }
        }
        ASSERT_EQ(heard.size(), 3U);
        // A server may cut what it relays to make room for its own prefix.
        EXPECT_TRUE(heard[0].starts_with(std::string(100, 'x'))) << heard[0];
        EXPECT_TRUE(std::regex_match(heard[1], std::regex("\x01PING [1-9][0-9]{12}\x01")))
            << heard[1];
        EXPECT_EQ(heard[2], "fence");
        EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": "bye all"})"), "null");
        EXPECT_FALSE(running());
    }
};

// The notices of the scripted test against real servers: ngircd, which has
// no services and does not echo (its "no such nick" changes nothing here),
// and InspIRCd, whose services are real and which echoes the notice.
void LiveCommandsOnRealServers::notices_to_real_services(std::string_view peer_name,
                                                         std::string_view port_key, bool echo) {
    const PeerEnv env = required_peer_env(peer_name);
    const std::string me = unique_nick("ln");
    connect(env.port(port_key), me);
    const std::vector<ServiceNotice> notices = {
        {"NickServ", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"NickServ", "ID hunter3", "ID ********"},
        {"ChanServ", "ID #vorn hunter4", "ID #vorn ********"},
        {"NickServ", "HELP IDENTIFY", "HELP IDENTIFY"},
        // Last, so that once it is seen every line before it is stored.
        {"ChanServ", "OP #vorn fence", "OP #vorn fence"},
    };
    send_notices(notices);
    std::vector<std::string> expected;
    for (const auto& notice : notices) {
        expected.push_back(notice.kept(echo));
    }
    ASSERT_TRUE(follow_until("OP #vorn fence"));
    // Only our own lines: the services may answer.
    EXPECT_EQ(file.rows("SELECT text FROM messages WHERE sender IN ('*', '" + me +
                        "') AND buffer IN ('nickserv', 'chanserv') ORDER BY id"),
              expected);
    EXPECT_EQ(file.one("SELECT count(*) FROM messages WHERE text LIKE '%hunter%'"), "0");
    EXPECT_EQ(call("disconnect_server", R"({"id": 1, "quit": "bye all"})"), "null");
}

TEST_F(LiveCommandsOnRealServers, NgircdMessagesAreStoredByTheCommand) {
    talk_to_a_raw_client("ngircd", "NGIRCD_PORT", false);
}

TEST_F(LiveCommandsOnRealServers, InspircdMessagesComeBackAsEchoes) {
    talk_to_a_raw_client("inspircd", "INSPIRCD_PORT", true);
}

TEST_F(LiveCommandsOnRealServers, NgircdNoticesToTheServicesAreStoredMasked) {
    notices_to_real_services("ngircd", "NGIRCD_PORT", false);
}

TEST_F(LiveCommandsOnRealServers, InspircdNoticesToTheServicesAreStoredMaskedFromTheirEchoes) {
    notices_to_real_services("inspircd", "INSPIRCD_PORT", true);
}

}  // namespace
}  // namespace vorn::test
