/*
 * Runs the bridge on real loopback sockets and checks its exit status and what it announces, once
 * when ended through TestBridgeExit and once when its port is taken. No HTTP request is sent, so
 * the command handlers are mere placeholders.
 */
#include "app/shell/test_bridge/test_bridge.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <sstream>

#include "tests/support/hang_guard.hpp"

namespace vorn {
namespace {

TEST(TestBridge, AnnouncesItsAddressAndEndsWithTheRequestedStatus) {
    std::ostringstream announced;
    TestBridgeOptions options;
    options.announce = &announced;
    options.exit = std::make_shared<TestBridgeExit>();
    // run_test_bridge blocks until the bridge ends, so it needs its own thread while this one
    // requests the exit.
    auto run = std::async(std::launch::async, [&] {
        return run_test_bridge(options, [](CommandInvocation&) { return false; });
    });
    // Until the bridge runs, the request waits for it.
    options.exit->request(7);
    // The first status wins: 7 is expected below, not 9.
    options.exit->request(9);
    ASSERT_EQ(run.wait_for(test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(run.get(), 7);
    // get() has returned, so the bridge's thread no longer writes to the stream.
    EXPECT_TRUE(std::regex_match(
        announced.str(), std::regex(R"(http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{64}\n)")));
    // After the end a request changes nothing.
    options.exit->request(3);
}

TEST(TestBridge, APortInUseIsAFailureToStart) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so sin_port is 0 and bind picks a free port, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::ostringstream announced;
    TestBridgeOptions options;
    options.port = ntohs(address.sin_port);
    options.announce = &announced;
    EXPECT_EQ(run_test_bridge(options, [](CommandInvocation&) { return false; }), 1);
    // An address must not be announced before the port is really held.
    EXPECT_EQ(announced.str(), "");
    ::close(listener);
}

}  // namespace
}  // namespace vorn
