/*
 * Exercises the pure text helpers around the WebSocket connection: strings and values go in,
 * strings and values come out, and no socket is opened. The URL cases follow the order in which
 * connecting uses the helpers: authority from host and port, target from the path, then the joined
 * URL checked against both. Later cases cover the mode taken from the server's answer, the failure
 * texts, and the translation between IRC lines and messages in each direction.
 */
#include "core/net/websocket_request.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <string>
#include <vector>

#include "core/net/websocket_lines.hpp"

namespace vorn {
namespace {

TEST(WebSocketRequest, UrlsAndAuthorities) {
    // An IPv6 host needs brackets, or its own colons would run into the one before the port.
    EXPECT_EQ(websocket_url("::1", 6697, "/irc", true), "wss://[::1]:6697/irc");
    // The port is written out even when it is the scheme's default, here 80 for ws.
    EXPECT_EQ(websocket_url("irc.example", 80, "/", false), "ws://irc.example:80/");
    EXPECT_EQ(websocket_authority("192.0.2.1", 443), "192.0.2.1:443");
    // The origin takes a finished authority, so the brackets are already in place.
    EXPECT_EQ(websocket_origin("[::1]:6697", true), "https://[::1]:6697");
    EXPECT_EQ(websocket_origin("irc.example:80", false), "http://irc.example:80");
    EXPECT_TRUE(check_websocket_url("wss://[::1]:6697/irc", "[::1]:6697", "/irc"));
    EXPECT_TRUE(check_websocket_url("ws://irc.example:80/a?b", "irc.example:80", "/a?b"));
    // Hosts that would read as something else inside a URL.
    for (const std::string host : {"irc.example/x", "me@irc.example", "irc?x", "a b"}) {
        SCOPED_TRACE(host);
        const std::string authority = websocket_authority(host, 80);
        // "/" needs no escaping, so a refusal below comes from the host alone.
        const std::string target = websocket_request_target("/");
        EXPECT_FALSE(check_websocket_url("ws://" + authority + target, authority, target));
    }
}

// Escaping works on UTF-8 bytes, so é becomes %C3%A9. A percent sign stays only before two hex
// digits: %a9 is kept as written, while %zz becomes %25zz.
TEST(WebSocketRequest, TargetEscapesWhatAUriCannotCarryRaw) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/irc", "/irc"},
        {"/", "/"},
        {"/irc?token=a/b?c", "/irc?token=a/b?c"},
        {"/!$&'()*+,;=:@-._~", "/!$&'()*+,;=:@-._~"},
        {"/caf\u00E9", "/caf%C3%A9"},
        {"/\u6F22?q=\u00FC", "/%E6%BC%A2?q=%C3%BC"},
        {"/a\"b", "/a%22b"},
        {"/a?`b", "/a?%60b"},
        {"/[x]{y}|\\^", "/%5Bx%5D%7By%7D%7C%5C%5E"},
        {"/a b\t<>", "/a%20b%09%3C%3E"},
        {"/a%20b%C3%a9", "/a%20b%C3%a9"},
        {"/a%zz", "/a%25zz"},
        {"/a%2", "/a%252"},
        {"/100%", "/100%25"},
    };
    for (const auto& [path, target] : cases) {
        EXPECT_EQ(websocket_request_target(path), target) << path;
    }
}

TEST(WebSocketRequest, ModeFromTheChosenSubprotocol) {
    using Mode = std::optional<WebSocketMode>;
    EXPECT_EQ(websocket_mode("binary.ircv3.net"), Mode(WebSocketMode::Binary));
    EXPECT_EQ(websocket_mode("text.ircv3.net"), Mode(WebSocketMode::Text));
    // The match is exact: an absent value, other letter case or the whole offer echoed back
    // selects no mode.
    for (const auto chosen :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("text.inspircd.org"),
          std::optional<std::string_view>("Binary.ircv3.net"),
          std::optional<std::string_view>("binary.ircv3.net, text.ircv3.net")}) {
        EXPECT_EQ(websocket_mode(chosen), Mode()) << chosen.value_or("(none)");
    }
}

TEST(WebSocketRequest, RefusalTexts) {
    EXPECT_EQ(WebSocketError::refused(404).text(),
              "The server refused the WebSocket connection (HTTP 404).");
    EXPECT_EQ(WebSocketError::refused(404).debug(), "Status(404)");
    EXPECT_EQ(WebSocketError::no_subprotocol().text(),
              "The server does not offer IRC over WebSocket (no IRCv3 subprotocol accepted).");
    EXPECT_EQ(WebSocketError::no_subprotocol().debug(), "Subprotocol");
    EXPECT_EQ(failure_text(WebSocketError::refused(503)),
              "The server refused the WebSocket connection (HTTP 503).");
    const boost::system::error_code reset = boost::asio::error::connection_reset;
    EXPECT_EQ(failure_text(reset), reset.message());
}

// Trailing CRs and LFs go in whatever order they come. Text messages must be valid UTF-8, so each
// stray byte here becomes U+FFFD; Binary keeps it.
TEST(WebSocketLines, LinesBecomeMessages) {
    struct Case {
        std::string line;
        WebSocketMode mode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"PING :x\r\n", WebSocketMode::Binary, "PING :x"},
        {"PING :x\r\r\n", WebSocketMode::Text, "PING :x"},
        {"PING :x\n\r\n\r", WebSocketMode::Binary, "PING :x"},
        {"PRIVMSG #a :b\xFF\r\n", WebSocketMode::Binary, "PRIVMSG #a :b\xFF"},
        {"PRIVMSG #a :b\xFF\xFE c\r\n", WebSocketMode::Text, "PRIVMSG #a :b\uFFFD\uFFFD c"},
        {"\r\n", WebSocketMode::Text, ""},
        {"NO LINE END", WebSocketMode::Text, "NO LINE END"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_for_line(c.line, c.mode), c.message) << c.line;
    }
}

// CRLF is added unless the message already ends in LF, so a lone CR at the end gains a full CRLF
// after it.
TEST(WebSocketLines, MessagesBecomeLines) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {":irc PING :x", ":irc PING :x\r\n"},
        {":irc PING :x\r\n", ":irc PING :x\r\n"},
        {":irc PING :x\n", ":irc PING :x\n"},
        {"", "\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\r", "a\r\r\n"},
    };
    for (const auto& [message, lines] : cases) {
        // The prefix proves that the call appends; a caller reusing its buffer must clear it
        // first.
        std::string out = "before|";
        append_message_as_lines(out, message);
        EXPECT_EQ(out, "before|" + lines) << message;
    }
}

}  // namespace
}  // namespace vorn
