// Connections through real proxies on 127.0.0.1: microsocks and dante for
// SOCKS5, tinyproxy for HTTP CONNECT, each with and without a login, with the
// refusals they are set up for. Every tunnel that opens carries a real
// registration on InspIRCd, in plain text and over TLS, up to the welcome.
// Tor is played by the scripted server's SOCKS5 front, which records the
// logins it saw: one fresh login per prepared connection, the same one for
// every attempt of that connection, and the server's name never resolved here.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/net/asio_byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/proxy_handshake.hpp"
#include "core/net/registration.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/net/tls_client.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::string_view kWelcomed = "welcomed";

// Everything one attempt needs besides its proxy.
struct Server {
    std::string host;
    std::uint16_t port = 0;
    bool tls = false;
    std::vector<DerCertificate> roots;
};

// Registers on the stream and waits for the welcome; kWelcomed or what
// went wrong.
asio::awaitable<std::string> register_on(std::shared_ptr<ByteStream> stream, bool insecure) {
    LineReceiver lines = start_line_reader(stream);
    RegistrationContext context;
    context.nickname = unique_nick("px");
    context.insecure = insecure;
    auto registered =
        co_await perform_registration(std::nullopt, NoSasl{}, lines, *stream, context);
    if (!registered) {
        co_return "registration: " + registration_failure_text(registered.error());
    }
    bool welcomed = registered->welcome.has_value();
    for (int i = 0; i < 200 && !welcomed; ++i) {
        LineItem item = co_await next_server_line(lines);
        if (!item) {
            co_return "before the welcome: " + std::string(stream_error_text(item.error()));
        }
        welcomed = item->message.command == "001";
    }
    (void)co_await stream->write_all(asio::buffer(std::string_view("QUIT\r\n")));
    stream->close();
    co_return welcomed ? std::string(kWelcomed) : "no welcome in 200 lines";
}

// The tunnel, then TLS when asked, then registration.
asio::awaitable<std::string> attempt(ProxyTarget target, Server server,
                                     asio::any_io_executor blocking) {
    auto tunnel = co_await connect_through_proxy(co_await asio::this_coro::executor,
                                                 std::move(target), server.host, server.port);
    if (!tunnel) {
        co_return tunnel.error().text();
    }
    if (!server.tls) {
        co_return co_await register_on(make_byte_stream(std::move(tunnel).value()), true);
    }
    TlsOptions options{server.host, server.roots, {}, false, true, {}};
    TlsAttempt secured =
        co_await tls_connect(std::move(tunnel).value(), std::move(options), std::move(blocking));
    if (!secured.stream) {
        co_return "TLS handshake failed";
    }
    co_return co_await register_on(make_byte_stream(std::move(secured.stream).value()), false);
}

struct Case {
    std::string name;
    ProxySettings proxy;
    std::optional<std::string> password;
    std::string server_host;
    std::string expected;              // kWelcomed, or the error's text
    std::string server_port_key = "";  // another port than InspIRCd's
};

TEST(ProxyTunnels, RealProxiesCarryRegistrationsOrRefuse) {
    const PeerEnv proxies = required_peer_env("proxies");
    const PeerEnv inspircd = required_peer_env("inspircd");
    auto roots = read_trusted_roots_pem(inspircd.get("INSPIRCD_CA"));
    ASSERT_TRUE(roots);
    const auto at = [&](ProxyKind kind, const char* port_key, std::string username = {}) {
        return ProxySettings{kind, "127.0.0.1", proxies.port(port_key), std::move(username)};
    };
    const std::string socks_user = proxies.get("MICROSOCKS_USER");
    const std::string socks_password = proxies.get("MICROSOCKS_PASSWORD");
    const std::string http_user = proxies.get("TINYPROXY_USER");
    const std::string http_password = proxies.get("TINYPROXY_PASSWORD");
    const std::string rejected = "The proxy rejected the username or password.";
    const std::string required = "The proxy requires a username and password.";
    const std::vector<Case> cases = {
        {"microsocks",
         at(ProxyKind::Socks5, "MICROSOCKS_PORT"),
         {},
         "localhost",
         std::string(kWelcomed)},
        {"microsocks login", at(ProxyKind::Socks5, "MICROSOCKS_AUTH_PORT", socks_user),
         socks_password, "localhost", std::string(kWelcomed)},
        {"microsocks wrong password", at(ProxyKind::Socks5, "MICROSOCKS_AUTH_PORT", socks_user),
         "not-" + socks_password, "localhost", rejected},
        {"microsocks login not offered",
         at(ProxyKind::Socks5, "MICROSOCKS_AUTH_PORT"),
         {},
         "localhost",
         required},
        {"dante", at(ProxyKind::Socks5, "DANTE_PORT"), {}, "127.0.0.1", std::string(kWelcomed)},
        {"dante refusal",
         at(ProxyKind::Socks5, "DANTE_PORT"),
         {},
         "127.0.0.1",
         "The proxy could not reach the server: not allowed by the proxy.",
         "DANTE_BLOCKED_PORT"},
        {"tinyproxy",
         at(ProxyKind::Http, "TINYPROXY_PORT"),
         {},
         "localhost",
         std::string(kWelcomed)},
        {"tinyproxy login", at(ProxyKind::Http, "TINYPROXY_AUTH_PORT", http_user), http_password,
         "127.0.0.1", std::string(kWelcomed)},
        {"tinyproxy 403",
         at(ProxyKind::Http, "TINYPROXY_PORT"),
         {},
         "blocked.invalid",
         "The proxy could not reach the server: HTTP status 403."},
        {"tinyproxy 407 without login",
         at(ProxyKind::Http, "TINYPROXY_AUTH_PORT"),
         {},
         "localhost",
         required},
        // tinyproxy answers a wrong login with 401, not 407: an ordinary
        // refusal by status.
        {"tinyproxy wrong login", at(ProxyKind::Http, "TINYPROXY_AUTH_PORT", http_user),
         "not-" + http_password, "localhost",
         "The proxy could not reach the server: HTTP status 401."},
    };

    // All attempts run at once; InspIRCd takes about a second per welcome.
    Runtime runtime(RuntimeOptions{.worker_threads = 4, .blocking_threads = 2});
    struct Running {
        std::string name;
        std::string expected;
        std::future<std::string> verdict;
    };
    std::vector<Running> running;
    for (const auto& c : cases) {
        for (const bool tls : {false, true}) {
            if (!tls || c.expected == kWelcomed) {
                std::optional<SecretBuffer> password;
                if (c.password) {
                    password.emplace(*c.password);
                }
                auto target = prepare_proxy_target(c.proxy, std::move(password));
                ASSERT_TRUE(target && *target) << c.name;
                std::uint16_t port = inspircd.port(tls ? "INSPIRCD_TLS_PORT" : "INSPIRCD_PORT");
                if (!c.server_port_key.empty()) {
                    port = proxies.port(c.server_port_key);
                }
                Server server{c.server_host, port, tls, *roots};
                running.push_back({c.name + (tls ? " (TLS)" : ""), c.expected,
                                   asio::co_spawn(runtime.make_strand(),
                                                  attempt(std::move(**target), std::move(server),
                                                          runtime.blocking_executor()),
                                                  asio::use_future)});
            }
        }
    }
    for (auto& r : running) {
        ASSERT_EQ(r.verdict.wait_for(test::kHangGuard), std::future_status::ready) << r.name;
        EXPECT_EQ(r.verdict.get(), r.expected) << r.name;
    }
}

// Through the Tor-like front: sends NICK and gives the first line back.
asio::awaitable<std::string> nick_through(ProxyTarget target, std::string nick) {
    auto tunnel = co_await connect_through_proxy(co_await asio::this_coro::executor,
                                                 std::move(target), "vornexample.onion", 6697);
    if (!tunnel) {
        co_return tunnel.error().text();
    }
    std::shared_ptr<ByteStream> stream = make_byte_stream(std::move(tunnel).value());
    LineReceiver lines = start_line_reader(stream);
    (void)co_await stream->write_all(asio::buffer("NICK " + nick + "\r\n"));
    LineItem item = co_await next_server_line(lines);
    stream->close();
    co_return item ? item->text : std::string(stream_error_text(item.error()));
}

bool is_tor_password(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Each prepared Tor target logs in as "vorn" with its own random password;
// a second attempt with the same target (a reconnect) logs in the same way.
// The server's name reaches the proxy as text.
TEST(ProxyTunnels, TorLoginsPerConnection) {
    ScriptedServer tor(
        "< NICK first\n> :tor.test 001 first :hi\naccept\n"
        "< NICK again\n> :tor.test 001 again :hi\naccept\n"
        "< NICK other\n> :tor.test 001 other :hi\n",
        {.socks5_tor = true});
    const ProxySettings settings{ProxyKind::Tor, "", tor.port(), "ignored"};
    auto first = prepare_proxy_target(settings, std::nullopt);
    auto other = prepare_proxy_target(settings, std::nullopt);
    ASSERT_TRUE(first && *first && other && *other);

    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    const auto strand = runtime.make_strand();
    EXPECT_EQ(test::run_to_end(strand, nick_through(**first, "first")), ":tor.test 001 first :hi");
    EXPECT_EQ(test::run_to_end(strand, nick_through(**first, "again")), ":tor.test 001 again :hi");
    EXPECT_EQ(test::run_to_end(strand, nick_through(**other, "other")), ":tor.test 001 other :hi");
    const auto outcome = tor.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;

    const auto logins = tor.socks5_logins();
    ASSERT_EQ(logins.size(), 3u);
    for (const auto& login : logins) {
        EXPECT_EQ(login.username, "vorn");
        EXPECT_TRUE(is_tor_password(login.password));
        EXPECT_EQ(login.host, "vornexample.onion");
        EXPECT_EQ(login.port, 6697);
    }
    EXPECT_EQ(logins[0].password, logins[1].password);
    EXPECT_NE(logins[0].password, logins[2].password);
    EXPECT_EQ(logins[0].password, (*first)->credentials->password.view());
}

}  // namespace
}  // namespace vorn::test
