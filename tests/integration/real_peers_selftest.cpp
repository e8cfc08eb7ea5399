// Proves that every real peer fixture is up and usable: a registration
// (NICK/USER, then 001) on each listener of each server, SASL PLAIN on
// InspIRCd for an account registered with its NickServ first, the old
// server's 421 to CAP, and each proxy's tunnels and refusals. The clients run
// side by side, since InspIRCd takes about a second per registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/tcp_client.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// The constructor's defaults let a table row stop after the arguments, as {"dante", via(...)}
// does; that run gets no extra environment and is expected to succeed.
struct ClientRun {
    ClientRun(std::string n, std::vector<std::string> a, std::vector<std::string> e = {},
              std::string error = {})
        : name(std::move(n)),
          args(std::move(a)),
          env(std::move(e)),
          expected_error(std::move(error)) {}

    std::string name;
    std::vector<std::string> args;
    // NAME=value entries for the child process. The tests hand passwords over here, while user
    // names go into args.
    std::vector<std::string> env;
    std::string expected_error;  // empty: must succeed
};

// Runs every client at once and checks each one's verdict.
void run_clients_together(const std::vector<ClientRun>& runs) {
    // Declared before the children, so it is destroyed after them: the files they write to stay in
    // place while the process objects still exist.
    test::TempFolder dir;
    std::vector<ChildProcess> children;
    // Starting in one loop and waiting in a second is what makes the runs overlap. Waiting inside
    // this loop would run them one after another.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> argv = {peer_python(),
                                         source_dir() + "/tests/peers/peer_client.py"};
        argv.insert(argv.end(), runs[i].args.begin(), runs[i].args.end());
        // The index names the file, so the second loop finds run i's error text again, and two
        // runs that share a name cannot mix their output.
        children.emplace_back(argv, runs[i].env, "/dev/null",
                              (dir.path() / std::to_string(i)).string());
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A child that has not ended within the guard counts as -1. That is neither the 0 nor the
        // 1 checked below, so a hang fails both kinds of run.
        auto status = children[i].wait_for(test::kHangGuard).value_or(-1);
        std::string err = read_file(dir.path() / std::to_string(i));
        if (runs[i].expected_error.empty()) {
            EXPECT_EQ(status, 0) << runs[i].name << ": " << err;
        } else {
            // Python also exits with 1 on an uncaught exception, so the status alone could not
            // tell the expected refusal from a broken script. The search for the text below
            // settles which one it was.
            EXPECT_EQ(status, 1) << runs[i].name;
            EXPECT_NE(err.find(runs[i].expected_error), std::string::npos)
                << runs[i].name << ": " << err;
        }
    }
}

std::string port_of(const PeerEnv& env, std::string_view key) {
    return std::to_string(env.port(key));
}

// The four registrations are open on one server at the same time, and IRC allows a nickname only
// once per network, hence a fresh nickname for each row.
TEST(Inspircd, RegistersOnEveryListener) {
    auto env = required_peer_env("inspircd");
    const std::string ca = env.get("INSPIRCD_CA");
    run_clients_together({
        {"plain",
         {"register", "--port", port_of(env, "INSPIRCD_PORT"), "--nick", unique_nick("p")}},
        {"tls",
         {"register", "--port", port_of(env, "INSPIRCD_TLS_PORT"), "--tls", "--ca", ca, "--nick",
          unique_nick("t")}},
        {"ws",
         {"register", "--port", port_of(env, "INSPIRCD_WS_PORT"), "--websocket", "--offer",
          "text.ircv3.net", "--want-subprotocol", "", "--nick", unique_nick("w")}},
        {"wss",
         {"register", "--port", port_of(env, "INSPIRCD_WSS_PORT"), "--websocket", "--tls", "--ca",
          ca, "--offer", "text.ircv3.net", "--nick", unique_nick("s")}},
    });
}

// The test needs two batches in this order. run_clients_together returns only after waiting for
// its children, so the NickServ registration is over before a SASL login asks for the account.
TEST(Inspircd, SaslPlainForAnAccountRegisteredWithNickServ) {
    auto env = required_peer_env("inspircd");
    const std::string account = unique_nick("acct");
    const std::string password = fresh_password();
    // One environment entry serves both the NickServ registration and the SASL login, so the two
    // cannot disagree about the password.
    const std::vector<std::string> secret = {"PEER_CLIENT_PASSWORD=" + password};
    run_clients_together({{"nickserv register",
                           {"register", "--port", port_of(env, "INSPIRCD_PORT"), "--nick", account,
                            "--nickserv-register"},
                           secret}});
    const std::vector<std::string> tls = {"register", "--port", port_of(env, "INSPIRCD_TLS_PORT"),
                                          "--tls",    "--ca",   env.get("INSPIRCD_CA")};
    // Works on a copy of the shared arguments, so what one row adds does not show up in the next.
    auto with = [&](std::vector<std::string> more) {
        auto args = tls;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The second row puts "not-" before the real password and must fail with 904, the SASL failure
    // numeric. The spaces around it keep the digits from matching inside a longer number or a
    // nickname.
    run_clients_together({
        {"sasl plain", with({"--nick", unique_nick("s"), "--sasl-plain", account}), secret},
        {"wrong password",
         with({"--nick", unique_nick("f"), "--sasl-plain", account}),
         {"PEER_CLIENT_PASSWORD=not-" + password},
         " 904 "},
    });
}

TEST(Ngircd, RegistersOnPlainAndTls) {
    auto env = required_peer_env("ngircd");
    run_clients_together({
        {"plain", {"register", "--port", port_of(env, "NGIRCD_PORT"), "--nick", unique_nick("p")}},
        {"tls",
         {"register", "--port", port_of(env, "NGIRCD_TLS_PORT"), "--tls", "--ca",
          env.get("NGIRCD_CA"), "--nick", unique_nick("t")}},
    });
}

TEST(IrcdIrc2, WelcomesFirstAndAnswersCapWith421) {
    auto env = required_peer_env("ircd_irc2");
    TcpClient client(env.port("IRCD_IRC2_PORT"));
    const std::string nick = unique_nick("old");
    // CAP goes out ahead of NICK and USER, as a client that negotiates would send it, so the check
    // below also shows what this server says first in that situation.
    ASSERT_TRUE(client.send("CAP LS 302\r\nNICK " + nick + "\r\nUSER " + nick + " 0 * :x\r\n"));
    std::optional<std::string> line;
    // The first numeric other than the 020 "please wait" notice is the welcome.
    while ((line = client.read_line()) && line->find(" 020 ") != std::string::npos) {
    }
    // The loop also ends when no line could be read, and the next check dereferences the line, so
    // this one has to stop the test.
    ASSERT_TRUE(line);
    // A 421 to the early CAP would have ended the loop too and would fail here: the test insists
    // that the welcome precedes it.
    EXPECT_NE(line->find(" 001 " + nick + " "), std::string::npos) << *line;
    ASSERT_TRUE(client.send("CAP LS 302\r\n"));
    bool saw_421 = false;
    // Skips the rest of the welcome, up to 50 lines. saw_421 is tested before read_line, so once
    // the answer is found no further read is made that might wait for nothing.
    for (int i = 0; i < 50 && !saw_421 && (line = client.read_line()); ++i) {
        saw_421 = line->find(" 421 " + nick + " CAP ") != std::string::npos;
    }
    EXPECT_TRUE(saw_421);
    client.send("QUIT\r\n");
}

TEST(Proxies, TunnelAndRefuseAsConfigured) {
    auto proxies = required_peer_env("proxies");
    auto ngircd = required_peer_env("ngircd");
    const std::string target = port_of(ngircd, "NGIRCD_PORT");
    // The proxy argument is whatever follows the address: a port alone, or "port:user" for a
    // login. The position of the target port in this list matters to the blocked case below.
    auto via = [&](const char* flag, const std::string& proxy, std::string host = "127.0.0.1") {
        return std::vector<std::string>{
            "register",           "--port", target,          "--host", host, flag,
            "127.0.0.1:" + proxy, "--nick", unique_nick("x")};
    };
    const std::string socks = port_of(proxies, "MICROSOCKS_PORT");
    const std::string socks_auth =
        port_of(proxies, "MICROSOCKS_AUTH_PORT") + ":" + proxies.get("MICROSOCKS_USER");
    const std::string dante = port_of(proxies, "DANTE_PORT");
    const std::string http = port_of(proxies, "TINYPROXY_PORT");
    const std::string http_auth =
        port_of(proxies, "TINYPROXY_AUTH_PORT") + ":" + proxies.get("TINYPROXY_USER");
    const std::vector<std::string> socks_secret = {"PEER_CLIENT_PROXY_PASSWORD=" +
                                                   proxies.get("MICROSOCKS_PASSWORD")};
    const std::vector<std::string> http_secret = {"PEER_CLIENT_PROXY_PASSWORD=" +
                                                  proxies.get("TINYPROXY_PASSWORD")};
    const std::vector<std::string> wrong = {"PEER_CLIENT_PROXY_PASSWORD=wrong"};
    auto blocked = via("--socks5", dante);
    // Index 2 is the value after "--port" in the list that via builds: "register", "--port",
    // target. If that list is reordered, this overwrites some other argument.
    blocked[2] = port_of(proxies, "DANTE_BLOCKED_PORT");
    // The row without a login cuts http_auth at its first colon, so "8888:user" would become
    // "8888": the same listener is asked, but with no user name. The filtered host is a name that
    // the proxy itself must refuse, so it does not need to resolve.
    run_clients_together({
        {"microsocks", via("--socks5", socks)},
        {"microsocks login", via("--socks5", socks_auth), socks_secret},
        {"microsocks wrong login", via("--socks5", socks_auth), wrong, "login rejected"},
        {"dante", via("--socks5", dante)},
        {"dante blocked port", blocked, {}, "SOCKS5 reply 2"},
        {"tinyproxy", via("--http-proxy", http)},
        {"tinyproxy login", via("--http-proxy", http_auth), http_secret},
        {"tinyproxy without login",
         via("--http-proxy", http_auth.substr(0, http_auth.find(':'))),
         {},
         "HTTP status 407"},
        {"tinyproxy filtered host",
         via("--http-proxy", http, "blocked.invalid"),
         {},
         "HTTP status 403"},
    });
}

}  // namespace
}  // namespace vorn::test
