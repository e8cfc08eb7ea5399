// The proxy exchanges byte for byte against a scripted proxy on 127.0.0.1:
// each case lists what the proxy must receive and what it answers, and a
// successful tunnel must leave the server's first bytes unread.
#include "core/net/proxy_handshake.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <vector>

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Kind = ProxyError::Kind;

// One step of the scripted proxy.
struct Step {
    // Expect reads as many bytes as the step holds and compares them, Send writes them, and
    // ExpectEnd requires that the client closes without sending anything more.
    enum Op { Expect, Send, ExpectEnd } op;
    std::string bytes;
};

Step expect(std::string bytes) {
    return {Step::Expect, std::move(bytes)};
}
Step send(std::string bytes) {
    return {Step::Send, std::move(bytes)};
}
Step expect_end() {
    return {Step::ExpectEnd, {}};
}

// Takes integers so that the cases can list protocol bytes, zero and 0xFF included, which a string
// literal would make awkward: a zero byte would end it early.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The exchanges hold unprintable bytes, so comparisons are made on this form to keep failure
// messages readable. The loop variable is unsigned because a negative char would give a negative
// index: 0xFF has to become "ff".
std::string hex(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        constexpr std::string_view kDigits = "0123456789abcdef";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// Plays the steps on the first connection; a step that goes wrong is a test
// failure.
asio::awaitable<void> play(tcp::acceptor& acceptor, std::vector<Step> steps) {
    // The peer socket belongs to this coroutine, so the connection closes when the steps run out.
    // Scripts that stop early use this to play a proxy that hangs up.
    tcp::socket peer = co_await acceptor.async_accept(asio::use_awaitable);
    for (const Step& step : steps) {
        if (step.op == Step::Send) {
            // The error comes back as a value, so a failed step is recorded and the script goes on
            // to its end instead of leaving by an exception.
            auto [error, n] = co_await asio::async_write(peer, asio::buffer(step.bytes),
                                                         asio::as_tuple(asio::use_awaitable));
            EXPECT_FALSE(error) << error.message();
        } else if (step.op == Step::Expect) {
            // Reads exactly the expected number of bytes. Anything the client sends beyond them is
            // not noticed here but falls to the next Expect or ExpectEnd.
            std::string got(step.bytes.size(), '\0');
            auto [error, n] = co_await asio::async_read(peer, asio::buffer(got),
                                                        asio::as_tuple(asio::use_awaitable));
            EXPECT_FALSE(error) << error.message();
            // Cut to the n bytes that arrived, so that after a short read the message shows what
            // was received and not the zero padding.
            EXPECT_EQ(hex(got.substr(0, n)), hex(step.bytes));
        } else {
            char c = 0;
            // One byte is enough to tell: eof with n equal to 0 means the client closed, while a
            // byte read means it went on talking, and that byte is shown in the message.
            auto [error, n] = co_await peer.async_read_some(asio::buffer(&c, 1),
                                                            asio::as_tuple(asio::use_awaitable));
            EXPECT_EQ(error, asio::error::eof) << "the client sent more: " << hex({&c, n});
        }
    }
}

struct Outcome {
    Result<void, ProxyError> result;
    std::string unread;  // what the client read after a successful handshake
};

// Connects straight to the scripted proxy's endpoint, so the host and port inside the target play
// no part in reaching it. The socket is local: after a failed handshake it closes when this
// coroutine ends, which is the end that ExpectEnd waits for.
asio::awaitable<Outcome> run_client(tcp::endpoint proxy, std::string host, std::uint16_t port,
                                    ProxyTarget target, std::size_t unread_size) {
    tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect(proxy, asio::use_awaitable);
    // Kept out of a braced initialiser: g++ 12 mishandles co_await inside one.
    auto result = co_await proxy_handshake(socket, host, port, target);
    Outcome outcome;
    outcome.result = std::move(result);
    // Only an open tunnel has server bytes to read. If the handshake had swallowed even one of
    // them, this read would come up short, meet the closed connection and throw.
    if (outcome.result && unread_size > 0) {
        outcome.unread.resize(unread_size);
        co_await asio::async_read(socket, asio::buffer(outcome.unread), asio::use_awaitable);
    }
    co_return outcome;
}

// Client and proxy run as two coroutines on one io_context in this thread, so a case needs no
// locking and no sleeping.
Outcome run_exchange(const ProxyTarget& target, const std::string& host, std::uint16_t port,
                     std::vector<Step> steps, std::size_t unread_size) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which local_endpoint() gives to the client. The
    // acceptor listens from here on, so the order in which the two coroutines start does not
    // matter.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::co_spawn(io, play(acceptor, std::move(steps)), asio::detached);
    auto outcome =
        asio::co_spawn(io, run_client(acceptor.local_endpoint(), host, port, target, unread_size),
                       asio::use_future);
    // Must come before get(): nothing else drives the coroutines, so waiting on the future first
    // would block forever. run() returns once both sides are done, and get() rethrows an exception
    // from the client.
    io.run();
    return outcome.get();
}

// Without a login the credentials stay empty, which makes the handshake offer only the method
// without login. The address and port merely fill the target, since run_client is given the real
// endpoint.
ProxyTarget socks5(std::optional<std::pair<std::string, std::string>> login = {}) {
    ProxyTarget target;
    target.host = "127.0.0.1";
    target.port = 1080;
    if (login) {
        target.credentials.emplace(login->first, SecretBuffer(login->second));
    }
    return target;
}

// Differs from a SOCKS5 target only in the flag by which proxy_handshake chooses the exchange.
ProxyTarget http(std::optional<std::pair<std::string, std::string>> login = {}) {
    ProxyTarget target = socks5(std::move(login));
    target.http = true;
    return target;
}

// Version 5, one method offered, and that method is 0, no login.
const std::string kNoAuthGreeting = bytes({5, 1, 0});
const std::string kNoAuthChosen = bytes({5, 0});
// CONNECT to irc.example:6667 (11 bytes, ATYP domain).
const std::string kConnectByName = bytes({5, 1, 0, 3, 11}) + "irc.example" + bytes({0x1a, 0x0b});
const std::string kGranted = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1a, 0x0b});
// Sent in the same write as the proxy's last answer, so it may already be waiting when the
// handshake ends. That is what exposes a handshake that reads too far.
const std::string kServerBytes = ":irc NOTICE * :hi\r\n";

struct Case {
    std::string name;
    ProxyTarget target;
    std::string host;
    std::vector<Step> steps;
    // The default initializer lets the successful cases leave this field out.
    std::optional<ProxyError> error{};  // none: the tunnel opens and kServerBytes follow
};

// Each case gets a connection and an io_context of its own, so nothing carries over between them.
// The port is 6667 throughout, which the expected requests contain as 1a 0b. An ASSERT that fails
// leaves this function and skips the remaining cases.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome =
            run_exchange(c.target, c.host, 6667, c.steps, c.error ? 0 : kServerBytes.size());
        if (c.error) {
            // An ASSERT, because error() on the next line needs a result that failed.
            ASSERT_FALSE(outcome.result);
            // The comparison covers all fields, the cause included, so a case expecting
            // InvalidReply by eof does not accept one without a cause, or the reverse.
            EXPECT_EQ(outcome.result.error(), *c.error) << outcome.result.error().debug();
        } else {
            ASSERT_TRUE(outcome.result) << outcome.result.error().debug();
            EXPECT_EQ(outcome.unread, kServerBytes);
        }
    }
}

TEST(ProxyHandshake, Socks5AddressesAndBoundAddresses) {
    // Ten is the length of "bound.name", so the client must drop 12 more bytes after the length,
    // the last two being the port.
    const std::string granted_by_name = bytes({5, 0, 0, 3, 10}) + "bound.name" + bytes({0, 80});
    // Sixteen address bytes and two port bytes, 18 in all, must be dropped before the server's
    // text.
    const std::string granted_v6 = bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({0, 80});
    // The IPv6 address 2001:db8::1 expands to four leading bytes, eleven zeros and a final 1. The
    // name of 256 bytes is one more than the length byte can count, and the proxy must see the
    // connection close without even a greeting.
    run_cases({
        {"IPv4 server",
         socks5(),
         "192.0.2.1",
         {expect(kNoAuthGreeting), send(kNoAuthChosen),
          expect(bytes({5, 1, 0, 1, 192, 0, 2, 1, 0x1a, 0x0b})), send(kGranted + kServerBytes)}},
        {"IPv6 server",
         socks5(),
         "2001:db8::1",
         {expect(kNoAuthGreeting), send(kNoAuthChosen),
          expect(bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8}) + std::string(11, '\0') +
                 bytes({1, 0x1a, 0x0b})),
          send(kGranted + kServerBytes)}},
        {"server by name, bound by name",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting), send(kNoAuthChosen), expect(kConnectByName),
          send(granted_by_name + kServerBytes)}},
        {"bound IPv6 address",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting), send(kNoAuthChosen), expect(kConnectByName),
          send(granted_v6 + kServerBytes)}},
        {"name too long: nothing is sent",
         socks5(),
         std::string(256, 'n'),
         {expect_end()},
         ProxyError::of(Kind::HostTooLong)},
        {"unknown bound address type",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting), send(kNoAuthChosen), expect(kConnectByName),
          send(bytes({5, 0, 0, 5, 0, 0}))},
         ProxyError::of(Kind::InvalidReply)},
    });
}

TEST(ProxyHandshake, Socks5Logins) {
    const auto login = std::pair<std::string, std::string>{"user", "secret"};
    // The method offered is 2, username and password, and it is the only one, so the proxy cannot
    // choose to go without the login.
    const std::string login_greeting = bytes({5, 1, 2});
    // Login version 1, then 4 and 6 as the lengths of "user" and "secret".
    const std::string login_request = bytes({1, 4}) + "user" + bytes({6}) + "secret";
    std::string tor_password(32, 'f');
    const std::string tor_request = bytes({1, 4}) + "vorn" + bytes({32}) + tor_password;
    ProxyTarget tor = socks5(std::pair<std::string, std::string>{"vorn", tor_password});
    // The handshake picks its exchange by target.http, so a Tor target goes through the ordinary
    // SOCKS5 login.
    tor.tor = true;
    // In the failing cases expect_end() proves that the client stops at once: after a rejected
    // login, for example, no CONNECT request may follow. A proxy that picks method 0 although 2
    // was offered counts as an invalid reply.
    run_cases({
        {"login accepted",
         socks5(login),
         "irc.example",
         {expect(login_greeting), send(bytes({5, 2})), expect(login_request), send(bytes({1, 0})),
          expect(kConnectByName), send(kGranted + kServerBytes)}},
        {"tor login lengths",
         tor,
         "irc.example",
         {expect(login_greeting), send(bytes({5, 2})), expect(tor_request), send(bytes({1, 0})),
          expect(kConnectByName), send(kGranted + kServerBytes)}},
        {"login rejected",
         socks5(login),
         "irc.example",
         {expect(login_greeting), send(bytes({5, 2})), expect(login_request), send(bytes({1, 1})),
          expect_end()},
         ProxyError::of(Kind::LoginRejected)},
        {"login answer with a wrong version",
         socks5(login),
         "irc.example",
         {expect(login_greeting), send(bytes({5, 2})), expect(login_request), send(bytes({5, 0}))},
         ProxyError::of(Kind::InvalidReply)},
        {"login needed, none offered",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting), send(bytes({5, 0xFF})), expect_end()},
         ProxyError::of(Kind::LoginRequired)},
        {"login offered, none accepted",
         socks5(login),
         "irc.example",
         {expect(login_greeting), send(bytes({5, 0xFF})), expect_end()},
         ProxyError::of(Kind::LoginUnsupported)},
        {"login offered, proxy picks none",
         socks5(login),
         "irc.example",
         {expect(login_greeting), send(kNoAuthChosen), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"greeting answer with a wrong version",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting), send(bytes({4, 0})), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"proxy closes after the greeting",
         socks5(),
         "irc.example",
         {expect(kNoAuthGreeting)},
         ProxyError::invalid_reply(asio::error::eof)},
    });
}

TEST(ProxyHandshake, Socks5RefusalsByReplyCode) {
    // 0x09 and 0xFF have no case of their own in the switch and must fall back to a general
    // failure that may be retried.
    const std::vector<std::tuple<int, std::string, bool>> codes = {
        {0x01, "general failure", false},
        {0x02, "not allowed by the proxy", true},
        {0x03, "network unreachable", false},
        {0x04, "host unreachable", false},
        {0x05, "connection refused", false},
        {0x06, "timed out", false},
        {0x07, "request not supported by the proxy", true},
        {0x08, "request not supported by the proxy", true},
        {0x09, "general failure", false},
        {0xFF, "general failure", false},
    };
    std::vector<Case> cases;
    for (const auto& [code, reason, final] : codes) {
        // The reply has only its four fixed bytes and no address, so the client has to report the
        // refusal without trying to read one.
        cases.push_back({"reply " + std::to_string(code),
                         socks5(),
                         "irc.example",
                         {expect(kNoAuthGreeting), send(kNoAuthChosen), expect(kConnectByName),
                          send(bytes({5, code, 0, 1}))},
                         ProxyError::refused(reason, final)});
    }
    run_cases(cases);
    const auto refused = ProxyError::refused("connection refused", false);
    // The reason is only the tail of the sentence; text() supplies the beginning and the full
    // stop.
    EXPECT_EQ(refused.text(), "The proxy could not reach the server: connection refused.");
    EXPECT_FALSE(refused.permanent());
    EXPECT_TRUE(ProxyError::refused("not allowed by the proxy", true).permanent());
}

TEST(ProxyHandshake, HttpConnect) {
    const std::string plain = "CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n";
    // "user:secret" in Base64.
    const std::string with_login =
        "CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n"
        "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n";
    const auto login = std::pair<std::string, std::string>{"user", "secret"};
    // The subtracted numbers are the status line with its CR LF (17), "X: " (3) and the closing CR
    // LF CR LF (4), which leaves 8168 characters of padding.
    const std::string padded_to_limit =
        "HTTP/1.1 200 OK\r\nX: " + std::string(8192 - 17 - 3 - 4, 'p') + "\r\n\r\n";
    // Guards the sum above: a block of another size would no longer test the limit itself.
    ASSERT_EQ(padded_to_limit.size(), 8192u);
    const auto status = [](int code, bool final) {
        return ProxyError::refused("HTTP status " + std::to_string(code), final);
    };
    // The "too short" answer is 13 bytes long with its line ends, so it passes the length test and
    // fails because the third status character is a line feed. The 8192 bytes without a blank line
    // are all read before the client gives up. 204 opens the tunnel like 200, as any status from
    // 200 to 299 does.
    run_cases({
        {"HTTP/1.0 200, CR LF",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.0 200 Connection established\r\n\r\n" + kServerBytes)}},
        {"login, LF LF",
         http(login),
         "irc.example",
         {expect(with_login), send("HTTP/1.1 200 OK\nVia: x\n\n" + kServerBytes)}},
        {"IPv6 server in brackets",
         http(),
         "2001:db8::1",
         {expect("CONNECT [2001:db8::1]:6667 HTTP/1.1\r\nHost: [2001:db8::1]:6667\r\n\r\n"),
          send("HTTP/1.1 204 x\r\n\r\n" + kServerBytes)}},
        {"answer of exactly 8192 bytes",
         http(),
         "irc.example",
         {expect(plain), send(padded_to_limit + kServerBytes)}},
        {"8192 bytes without a blank line",
         http(),
         "irc.example",
         {expect(plain), send(std::string(8192, 'h')), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"HTTP/2",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/2 200 OK\r\n\r\n"), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"status that is not a number",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 2x0 OK\r\n\r\n"), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"too short",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 20\n\n"), expect_end()},
         ProxyError::of(Kind::InvalidReply)},
        {"proxy closes in the answer",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 200 OK\r\n")},
         ProxyError::invalid_reply(asio::error::eof)},
        {"407 without login",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"), expect_end()},
         ProxyError::of(Kind::LoginRequired)},
        {"407 with login",
         http(login),
         "irc.example",
         {expect(with_login), send("HTTP/1.1 407 No\r\n\r\n"), expect_end()},
         ProxyError::of(Kind::LoginRejected)},
        {"403",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 403 Forbidden\r\n\r\n")},
         status(403, true)},
        {"405",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 405 No\r\n\r\n")},
         status(405, true)},
        {"502",
         http(),
         "irc.example",
         {expect(plain), send("HTTP/1.1 502 Bad Gateway\r\n\r\n")},
         status(502, false)},
    });
}

TEST(ProxyError, TextsAndDebugForms) {
    // The flag changes the sentence as well as the debug form: Tor is named and the user is told
    // to start it.
    const auto unreachable = ProxyError::unreachable("127.0.0.1:9050", true);
    EXPECT_EQ(unreachable.text(),
              "Could not reach Tor at 127.0.0.1:9050. Start Tor and try again.");
    EXPECT_EQ(unreachable.debug(), R"(Unreachable { address: "127.0.0.1:9050", tor: true })");
    EXPECT_EQ(ProxyError::unreachable("[::1]:1080", false).text(),
              "Could not reach the proxy at [::1]:1080.");
    EXPECT_EQ(ProxyError::refused("HTTP status 403", true).debug(),
              R"(Refused { reason: "HTTP status 403", final: true })");
    // Holds the kinds that need no fields; Unreachable and Refused carry some and are checked on
    // their own. The last column is the expected permanent(): the login failures and the overlong
    // name are, while an invalid reply and a timeout may be retried.
    const std::vector<std::tuple<Kind, std::string, std::string, bool>> fixed = {
        {Kind::LoginRequired, "The proxy requires a username and password.", "LoginRequired", true},
        {Kind::LoginRejected, "The proxy rejected the username or password.", "LoginRejected",
         true},
        {Kind::LoginUnsupported, "The proxy does not accept a username and password.",
         "LoginUnsupported", true},
        {Kind::HostTooLong, "The server's host name is too long for a SOCKS5 proxy.", "HostTooLong",
         true},
        {Kind::InvalidReply, "The proxy closed the connection or sent an invalid reply.",
         "InvalidReply", false},
        {Kind::TimedOut, "The proxy did not answer in time.", "TimedOut", false},
    };
    for (const auto& [kind, text, debug, permanent] : fixed) {
        EXPECT_EQ(ProxyError::of(kind).text(), text);
        EXPECT_EQ(ProxyError::of(kind).debug(), debug);
        EXPECT_EQ(ProxyError::of(kind).permanent(), permanent) << debug;
    }
    // Tor may be started later, so failing to reach it must not stop the session from
    // reconnecting.
    EXPECT_FALSE(unreachable.permanent());
}

}  // namespace
}  // namespace vorn
