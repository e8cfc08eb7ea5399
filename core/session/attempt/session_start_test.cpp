/*
 * Tests the configuration check as a table and then real sessions against a loopback server that
 * never answers. The silence keeps a session waiting in its run-up, so a test can inspect, cancel
 * or drop its handles without racing a registration. drain collects events until the channel ends,
 * which shows both what was sent and that the session finished.
 */
#include "core/session/attempt/session_start.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

// The baseline passes the check unchanged and has no TLS, so each row of the table differs from an
// accepted configuration only by its own change, password or SASL choice.
ConnectionConfig valid_config() {
    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = 6667;
    config.nickname = "vorn";
    return config;
}

struct RefusalCase {
    std::string name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(ConnectionConfig&);
    bool password = false;
    int sasl = 0;  // 0 none, 1 external, 2 plain
    // An empty value means that the configuration must be accepted.
    std::optional<std::string_view> refusal;
};

TEST(SessionStart, ChecksTheConfigurationInOrder) {
    // The first row has both a password and PLAIN without TLS, which pins the order of the checks.
    // The limits are tested on both sides: 64 and 65 bytes for a username or backup nickname, 200
    // and 201 for a real name.
    const std::vector<RefusalCase> cases = {
        {"password without tls", [](ConnectionConfig&) {}, true, 2, kPasswordNeedsTls},
        {"external without tls", [](ConnectionConfig&) {}, false, 1, kExternalNeedsTls},
        {"plain without tls", [](ConnectionConfig&) {}, false, 2, kPlainNeedsTls},
        {"external with tls", [](ConnectionConfig& c) { c.tls = true; }, true, 1, std::nullopt},
        {"plain with tls", [](ConnectionConfig& c) { c.tls = true; }, false, 2, std::nullopt},
        {"plain connection", [](ConnectionConfig&) {}, false, 0, std::nullopt},
        {"port 0", [](ConnectionConfig& c) { c.port = 0; }, false, 0, kInvalidAddressOrNickname},
        {"empty host", [](ConnectionConfig& c) { c.host = ""; }, false, 0,
         kInvalidAddressOrNickname},
        {"nick #", [](ConnectionConfig& c) { c.nickname = "#a"; }, false, 0,
         kInvalidAddressOrNickname},
        {"nick &", [](ConnectionConfig& c) { c.nickname = "&a"; }, false, 0,
         kInvalidAddressOrNickname},
        {"nick :", [](ConnectionConfig& c) { c.nickname = ":a"; }, false, 0,
         kInvalidAddressOrNickname},
        {"nick ,", [](ConnectionConfig& c) { c.nickname = "a,b"; }, false, 0,
         kInvalidAddressOrNickname},
        {"websocket path", [](ConnectionConfig& c) { c.websocket_path = "irc"; }, false, 0,
         kInvalidWebSocketPath},
        {"websocket path ok", [](ConnectionConfig& c) { c.websocket_path = "/irc"; }, false, 0,
         std::nullopt},
        {"empty netid", [](ConnectionConfig& c) { c.netid = ""; }, false, 0,
         kInvalidBouncerNetwork},
        {"netid :", [](ConnectionConfig& c) { c.netid = ":1"; }, false, 0, kInvalidBouncerNetwork},
        {"username 64", [](ConnectionConfig& c) { c.username = std::string(64, 'u'); }, false, 0,
         std::nullopt},
        {"username 65", [](ConnectionConfig& c) { c.username = std::string(65, 'u'); }, false, 0,
         kInvalidNames},
        {"username @", [](ConnectionConfig& c) { c.username = "a@b"; }, false, 0, kInvalidNames},
        {"username space", [](ConnectionConfig& c) { c.username = "a b"; }, false, 0,
         kInvalidNames},
        {"username nbsp", [](ConnectionConfig& c) { c.username = "a\u00A0b"; }, false, 0,
         kInvalidNames},
        {"username :", [](ConnectionConfig& c) { c.username = ":a"; }, false, 0, kInvalidNames},
        {"realname 200", [](ConnectionConfig& c) { c.realname = std::string(200, 'r'); }, false, 0,
         std::nullopt},
        {"realname 201", [](ConnectionConfig& c) { c.realname = std::string(201, 'r'); }, false, 0,
         kInvalidNames},
        {"realname LF", [](ConnectionConfig& c) { c.realname = "a\nb"; }, false, 0, kInvalidNames},
        {"empty backup", [](ConnectionConfig& c) { c.alt_nicknames = {""}; }, false, 0,
         kInvalidNames},
        {"backup 65", [](ConnectionConfig& c) { c.alt_nicknames = {std::string(65, 'n')}; }, false,
         0, kInvalidNames},
        {"backup 64", [](ConnectionConfig& c) { c.alt_nicknames = {std::string(64, 'n')}; }, false,
         0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built anew for every row, so one row's change can't leak into the next.
        ConnectionConfig config = valid_config();
        c.change(config);
        SaslMethod sasl = NoSasl{};
        if (c.sasl == 1) {
            sasl = SaslExternal{};
        } else if (c.sasl == 2) {
            sasl = SaslPlain{"u", SecretBuffer("p")};
        }
        // The case name is printed on failure, since all rows share this one line.
        EXPECT_EQ(check_session_config(config, c.password, sasl), c.refusal) << c.name;
    }
}

// A server that accepts connections and never says a word.
class SilentServer {
public:
    // Port 0 lets the system choose a free port, so parallel test runs don't collide; port() reads
    // back the one chosen.
    SilentServer() : m_acceptor(m_io, {boost::asio::ip::address_v4::loopback(), 0}) {
        // Accepts a single connection and keeps its socket in m_socket, since destroying it would
        // close the connection and the session would see it end. A later client can still connect
        // through the listen backlog, where it meets the same silence.
        m_acceptor.async_accept(
            [this](auto, boost::asio::ip::tcp::socket s) { m_socket.emplace(std::move(s)); });
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~SilentServer() {
        // Stopping must come before the join: if no client ever connected, the pending accept
        // would keep run() going forever.
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    // Declared first because the acceptor is built from it. Members are destroyed in reverse, so
    // it also outlives the acceptor and the socket.
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::optional<boost::asio::ip::tcp::socket> m_socket;
    std::thread m_thread;
};

// Returns only once the receiver reports the end of the channel, so a session that never finishes
// would hang the test instead of passing. The receiver is a parameter of the coroutine, which
// keeps it in the coroutine's own frame.
std::vector<SessionEvent> drain(Runtime& runtime, Receiver<SessionEvent> events) {
    auto all = [](Receiver<SessionEvent> events) -> asio::awaitable<std::vector<SessionEvent>> {
        std::vector<SessionEvent> seen;
        while (auto event = co_await events.receive()) {
            seen.push_back(std::move(*event));
        }
        co_return seen;
    };
    return test::run_to_end(runtime.executor(), all(std::move(events)));
}

const SessionEvent kDisconnected{DisconnectedEvent{"Disconnected."}};

// Checks the state of a handle straight after the start: open, not TLS, nothing ignored and an
// idle channel list. The session is still running when the test leaves scope.
TEST(SessionStart, ANewHandleAndItsEnd) {
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    SilentServer server;
    ConnectionConfig config = valid_config();
    config.port = server.port();
    auto started = start_session(runtime, std::move(config), std::nullopt, SaslChoice::none());
    ASSERT_TRUE(started);
    SessionHandle& handle = started->handle;
    EXPECT_FALSE(session_closed(handle));
    EXPECT_FALSE(handle.tls);
    EXPECT_FALSE(handle.ignore_list->is_ignored("x", "", Casemapping::Rfc1459));
    const auto status = handle.channel_list->channel_list_status("");
    EXPECT_EQ(status.status, ChannelListState::Idle);
    EXPECT_EQ(status.total, 0u);
}

// Walks the slot through three states: empty gives no clone, filled gives one, and poisoned gives
// none again.
TEST(SessionStart, CloneOfTheCurrentSession) {
    Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
    SilentServer server;
    ConnectionConfig config = valid_config();
    config.port = server.port();
    auto started = start_session(runtime, std::move(config), std::nullopt, SaslChoice::none());
    ASSERT_TRUE(started);
    CurrentSessionSlot slot(kCurrentSessionLockPoisoned);
    EXPECT_FALSE(clone_current_session(slot));
    *slot.lock() = started->handle;
    auto clone = clone_current_session(slot);
    ASSERT_TRUE(clone);
    // Comparing the pointers shows that the clone shares the ignore list and doesn't hold a copy
    // of its contents.
    EXPECT_EQ(clone->ignore_list, started->handle.ignore_list);
    try {
        auto guard = slot.lock();
        // Unwinding destroys the guard while an exception is in flight, which poisons the lock.
        // The slot still holds a handle, yet the last check expects no clone.
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(clone_current_session(slot));
}

TEST(SessionStart, CancellingOrDroppingEveryHandleEndsWithOneDisconnected) {
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    SilentServer server;
    // The first pass cancels through a copy while the original handle stays alive; the second
    // drops both handles without cancelling. Both must end the same way.
    for (bool cancel : {true, false}) {
        ConnectionConfig config = valid_config();
        config.port = server.port();
        auto started = start_session(runtime, std::move(config), std::nullopt, SaslChoice::none());
        ASSERT_TRUE(started);
        // Held in an optional so that the second pass can destroy it early.
        std::optional<SessionHandle> handle(std::move(started->handle));
        SessionHandle copy = *handle;
        if (cancel) {
            cancel_session(copy);
        } else {
            // With the original reset and the copy moved into a scope that closes at once, no
            // handle is left to send a request.
            handle.reset();
            { SessionHandle gone = std::move(copy); }
        }
        // Comparing the whole list proves that exactly one Disconnected arrives and no other
        // event.
        EXPECT_EQ(drain(runtime, std::move(started->events)),
                  std::vector<SessionEvent>{kDisconnected})
            << cancel;
        // Only the cancelling pass still has a handle, which must now report the session as
        // closed.
        if (handle) {
            EXPECT_TRUE(session_closed(*handle));
        }
    }
}

// The baseline has no TLS, so adding a password is enough for a refusal. The result then holds
// only the text, with no handle or event receiver.
TEST(SessionStart, ARefusedConfigurationStartsNothing) {
    Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
    ConnectionConfig config = valid_config();
    auto started =
        start_session(runtime, std::move(config), SecretBuffer("pw"), SaslChoice::none());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kPasswordNeedsTls);
}

}  // namespace
}  // namespace vorn
