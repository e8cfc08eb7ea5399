// Proves the scripted test server: it plays a script over TCP, TLS, WebSocket
// and a Tor-like SOCKS5 front, sends hostile bytes exactly, and reports a
// client that leaves the script with the line and the difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/irc/server_time.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/tcp_client.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Runs tests/peers/peer_client.py with the given arguments.
RunResult run_client(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
    // The path starts at source_dir(), so the script is found whatever the working directory is.
    // The caller's arguments follow it in their given order.
    std::vector<std::string> argv = {peer_python(), source_dir() + "/tests/peers/peer_client.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, env, 30s);
}

TEST(ScriptedServer, PlaysCannedRegistrationOverTcp) {
    ScriptedServer server(canned_script("registration_cap_ls_302"));
    TcpClient client(server.port());
    // The three lines go out in one write, so the server has to split them itself before it can
    // match them against the script.
    ASSERT_TRUE(client.send("CAP LS 302\r\nNICK vorn\r\nUSER vorn 0 * :vorn\r\n"));
    EXPECT_EQ(client.read_line(), ":irc.scripted.test CAP * LS :multi-prefix server-time");
    ASSERT_TRUE(client.send("CAP REQ :multi-prefix server-time\r\n"));
    EXPECT_EQ(client.read_line(), ":irc.scripted.test CAP vorn ACK :multi-prefix server-time");
    ASSERT_TRUE(client.send("CAP END\r\n"));
    EXPECT_EQ(client.read_line(),
              ":irc.scripted.test 001 vorn :Welcome to the scripted network vorn");
    EXPECT_EQ(client.read_line(), ":irc.scripted.test 376 vorn :End of /MOTD command.");
    ASSERT_TRUE(client.send("QUIT :bye\r\n"));
    client.close();
    auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST(ScriptedServer, ReportsWhereTheClientDeviated) {
    ScriptedServer server("< CAP LS 302\n> :srv NOTICE * :hi\n< CAP END\n");
    TcpClient client(server.port());
    ASSERT_TRUE(client.send("CAP LS 302\r\n"));
    EXPECT_EQ(client.read_line(), ":srv NOTICE * :hi");
    // The script is waiting for CAP END at this point, so any other line is a deviation.
    ASSERT_TRUE(client.send("CAP REQ :sasl\r\n"));
    auto outcome = server.finish();
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.stderr_text.find("line 3: expected CAP END, got CAP REQ :sasl"),
              std::string::npos)
        << outcome.stderr_text;
}

TEST(ScriptedServer, ReportsAnEarlyCloseAndAMissingConnection) {
    ScriptedServer early("< NICK vorn\n< USER vorn 0 * :vorn\n");
    {
        // The inner block destroys the client after its first line, which closes the connection
        // while the script still expects USER.
        TcpClient client(early.port());
        ASSERT_TRUE(client.send("NICK vorn\r\n"));
    }
    auto outcome = early.finish();
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.stderr_text.find("client closed the connection"), std::string::npos);

    // "accept" starts the part for the next connection. No second client ever connects, so the
    // short step timeout ends the wait.
    ScriptedServer missing("< NICK vorn\naccept\n< NICK again\n", {.step_timeout_seconds = 1});
    {
        TcpClient client(missing.port());
        ASSERT_TRUE(client.send("NICK vorn\r\n"));
    }
    // The step timeout and the limit given here are both one second and either may run out first,
    // so the exit status and the text are left unchecked.
    EXPECT_FALSE(missing.finish(1s).completed);
}

TEST(ScriptedServer, PlaysConnectionsAtOnceWhenConcurrent) {
    // The second connection is answered while the first still waits.
    ScriptedServer server("< NICK first\n< QUIT\naccept\n< NICK second\n> :srv PING :x\n",
                          {.concurrent = true});
    // Connections take the script's parts in the order they arrive, so first must connect before
    // second.
    TcpClient first(server.port());
    ASSERT_TRUE(first.send("NICK first\r\n"));
    TcpClient second(server.port());
    ASSERT_TRUE(second.send("NICK second\r\n"));
    // This answer is read before first sends QUIT. Played in sequence, the second part would start
    // only after that QUIT and the read would wait in vain.
    EXPECT_EQ(second.read_line(), ":srv PING :x");
    ASSERT_TRUE(first.send("QUIT\r\n"));
    auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST(ScriptedServer, SendsHostileBytesExactly) {
    // ">raw" adds no line end and decodes its own escapes. The doubled backslashes keep C++ from
    // decoding them first: the script receives \0, \r and \n as text, and \[600*y] stands for 600
    // times the letter y.
    ScriptedServer server(
        ">raw :a NOTICE x :nul\\0here\\rlone cr\\r\\n\n"
        ">raw :a NOTICE x :\\[600*y]\\r\\n\n"
        ">raw no line end\n"
        "close\n");
    TcpClient client(server.port());
    // The length is given because the embedded NUL would otherwise end the string after ":a NOTICE
    // x :nul", at 16 of its 29 bytes. The lone carriage return must not end the line either.
    EXPECT_EQ(client.read_line(), std::string(":a NOTICE x :nul\0here\rlone cr", 29));
    // 13 bytes of prefix and 600 of text make 613, beyond the 512 bytes of a classic IRC line.
    EXPECT_EQ(client.read_line(), ":a NOTICE x :" + std::string(600, 'y'));
    // These 11 bytes have no line end to wait for, so they are read by count.
    EXPECT_EQ(client.read_bytes(11), "no line end");
    EXPECT_EQ(client.read_line(1s), std::nullopt);
    EXPECT_TRUE(server.finish().completed);
}

// A server whose clock runs ahead stamps its lines from one reading of that
// clock, rounded up to a whole second; a stamp before any reading is refused.
TEST(ScriptedServer, StampsLinesWithAClockAheadOfTheRealOne) {
    // Taken before the server exists, so its clock cannot have been read earlier; the matching
    // upper bound is taken after both lines have arrived.
    const std::int64_t before = now_millis();
    ScriptedServer server(
        "clock 30000\n"
        "> @time={clock+0} :a PRIVMSG me :first\n"
        "> @time={clock+999} :a PRIVMSG me :last\n"
        "close\n");
    TcpClient client(server.port());
    const auto first = client.read_line();
    const auto last = client.read_line();
    const std::int64_t after = now_millis();
    ASSERT_TRUE(first && last);
    // "@time=" is 6 characters long and the value runs to the first space. For
    // "@time=2026-01-02T03:04:05.006Z :a" the space is at 30, so 24 characters are parsed.
    const auto stamp = [](const std::string& line) {
        return parse_server_time(line.substr(6, line.find(' ') - 6));
    };
    const auto read = stamp(*first);
    ASSERT_TRUE(read) << *first;
    EXPECT_EQ(*read % 1000, 0) << *first;
    // The reading lies between before and after, gains 30000 ms and is rounded up by less than
    // 1000. A reading of 1234 becomes 31234 and then 32000, which is at least 1234 + 30000 and
    // below 1234 + 31000.
    EXPECT_GE(*read, before + 30'000) << *first;
    EXPECT_LT(*read, after + 31'000) << *first;
    // An exact difference of 999 shows that both stamps come from one reading; a second reading
    // could have crossed into the next second.
    EXPECT_EQ(stamp(*last), *read + 999) << *last;
    EXPECT_TRUE(server.finish().completed);

    // The constructor accepts this script, unlike one with an unknown step; the fault is reported
    // by finish() once a client has connected.
    ScriptedServer unread("> @time={clock+0} :a PRIVMSG me :x\n");
    TcpClient early(unread.port());
    auto outcome = unread.finish();
    EXPECT_FALSE(outcome.completed);
    EXPECT_NE(outcome.stderr_text.find("line 1: a line names {clock+N} before any clock step"),
              std::string::npos)
        << outcome.stderr_text;
}

TEST(ScriptedServer, RefusesABadScript) {
    // The script is checked while the server is being constructed, so no client is needed to see
    // the refusal.
    EXPECT_THROW(ScriptedServer("frobnicate\n"), FatalError);
}

TEST(ScriptedServer, CannedScriptsAreValid) {
    for (const char* name :
         {"registration_cap_ls_302", "bouncer_networks", "sts_upgrade", "cap_unknown_command"}) {
        ScriptedServer server(canned_script(name));
        // A bad script would have thrown in the constructor, so having a port means the script was
        // accepted.
        EXPECT_NE(server.port(), 0) << name;
        // No client plays the script, so the server is ended without waiting and its outcome is
        // ignored.
        server.finish(0ms);
    }
}

TEST(ScriptedServer, PlaysOverTls) {
    auto certs = read_peer_env("certs");
    ASSERT_TRUE(certs) << certs.error().message;
    ScriptedServer server(
        "< CAP LS 302\n> :srv CAP * LS :sts=duration=300\n",
        {.tls_cert = certs->get("CERTS_SERVER_CERT"), .tls_key = certs->get("CERTS_SERVER_KEY")});
    // The client's arguments mirror the script: here ">" is what the client sends and "<" what it
    // expects to receive.
    auto run =
        run_client({"converse", "--port", std::to_string(server.port()), "--tls", "--ca",
                    certs->get("CERTS_CA"), ">CAP LS 302", "<:srv CAP * LS :sts=duration=300"});
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

// One WebSocket connection per case, all served by one script in order.
struct WebSocketCase {
    // The script step that opens this case's connection and decides which subprotocol the server
    // answers with.
    const char* accept_line;
    // Added after the shared arguments: what to offer, which subprotocol must come back, and the
    // lines to exchange.
    std::vector<std::string> client_args;
};

TEST(ScriptedServer, NegotiatesWebSocketSubprotocols) {
    auto certs = read_peer_env("certs");
    ASSERT_TRUE(certs) << certs.error().message;
    // An empty --want-subprotocol means that the server must name none. The last case shows that
    // the script can make the server name one of its own choosing.
    const std::vector<WebSocketCase> cases = {
        {"accept", {"--want-subprotocol", "binary.ircv3.net", ">CAP LS 302", "<:srv PING :x"}},
        {"accept",
         {"--offer", "text.ircv3.net", "--want-subprotocol", "text.ircv3.net", ">CAP LS 302",
          "<:srv PING :x"}},
        {"accept subprotocol=none", {"--want-subprotocol", "", ">CAP LS 302", "<:srv PING :x"}},
        {"accept subprotocol=text.other.example",
         {"--offer", "text.other.example", "--want-subprotocol", "text.other.example",
          ">CAP LS 302", "<:srv PING :x"}},
    };
    std::string script;
    for (const auto& c : cases) {
        // Each part ends with expect-close, so one client has to be gone before the next "accept"
        // is reached.
        script += std::string(c.accept_line) + "\n< CAP LS 302\n> :srv PING :x\nexpect-close\n";
    }
    script += "accept refuse=404\n";
    ScriptedServer server(script, {.tls_cert = certs->get("CERTS_SERVER_CERT"),
                                   .tls_key = certs->get("CERTS_SERVER_KEY"),
                                   .websocket = true});
    const std::vector<std::string> base = {
        "converse", "--port", std::to_string(server.port()), "--websocket",
        "--tls",    "--ca",   certs->get("CERTS_CA")};
    for (const auto& c : cases) {
        // A copy, because base is used again by the next case and, with nothing added, by the
        // refused connection.
        auto args = base;
        args.insert(args.end(), c.client_args.begin(), c.client_args.end());
        auto run = run_client(args);
        EXPECT_EQ(run.status, 0) << c.accept_line << ": " << run.stderr_text;
    }
    // This run meets the script's last step, where the upgrade itself is refused, so it needs no
    // lines to exchange.
    auto refused = run_client(base);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.stderr_text.find("HTTP 404"), std::string::npos) << refused.stderr_text;
    auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

TEST(ScriptedServer, RecordsTorCredentialsPerConnection) {
    ScriptedServer server("< NICK a\naccept\n< NICK b\n", {.socks5_tor = true});
    // The proxy argument is host, port and user name. The password travels in the environment
    // instead of on the command line.
    const std::string proxy = "127.0.0.1:" + std::to_string(server.port()) + ":vorn";
    for (const char* nick : {"a", "b"}) {
        // Each connection gets its own password, 32 times its nickname's letter, so the recorded
        // logins can be told apart and their order checked.
        std::string password = std::string(32, nick[0]);
        auto run = run_client({"converse", "--socks5", proxy, "--host", "irc.example.test",
                               "--port", "6697", std::string(">NICK ") + nick},
                              {"PEER_CLIENT_PROXY_PASSWORD=" + password});
        EXPECT_EQ(run.status, 0) << run.stderr_text;
    }
    auto outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
    auto logins = server.socks5_logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].username, "vorn");
    EXPECT_EQ(logins[0].password, std::string(32, 'a'));
    EXPECT_EQ(logins[1].password, std::string(32, 'b'));
    // The proxy is given the host by name, so the client did not try to resolve it itself.
    EXPECT_EQ(logins[1].host, "irc.example.test");
    EXPECT_EQ(logins[1].port, 6697);
}

}  // namespace
}  // namespace vorn::test
