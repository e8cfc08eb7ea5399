/*
 * Checks the keepalive by passing in times instead of waiting, so a silence of 180 seconds and an
 * answer time of 20 cost nothing. The tests call the functions directly on a PingState and follow
 * its token and deadline from one call to the next.
 */
#include "core/session/running/keepalive.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using std::chrono::seconds;

Message pong(std::vector<std::string> params) {
    return Message{{}, "irc", "PONG", std::move(params)};
}

class Keepalive : public ::testing::Test {
protected:
    SteadyClock::time_point start = SteadyClock::now();
    // As after a server line at `start`: no probe out, the next one due in 180 seconds.
    PingState state{std::nullopt, start + seconds(180), 0};
};

TEST_F(Keepalive, ProbesASilentServerAndTimesOutWithoutAnswer) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(next_ping(state, start, seconds(20))));
    auto due = next_ping(state, start + seconds(180), seconds(20));
    ASSERT_TRUE(std::holds_alternative<std::string>(due));
    EXPECT_EQ(std::get<std::string>(due), "vorn-1");
    EXPECT_EQ(ping_line("vorn-1"), "PING :vorn-1\r\n");
    // Ordinary traffic does not keep the probe alive.
    note_server_line(state, Message{{}, "irc", "NOTICE", {"*", "hi"}}, start + seconds(190),
                     seconds(180));
    // Sent at 180 with 20 to answer, the probe ends at 200; the NOTICE at 190 changed nothing.
    EXPECT_EQ(state.deadline, start + seconds(200));
    EXPECT_TRUE(
        std::holds_alternative<PingTimeout>(next_ping(state, start + seconds(200), seconds(20))));
}

TEST_F(Keepalive, OnlyThePongWithTheTokenAnswers) {
    struct Case {
        std::vector<std::string> params;
        bool answers;
    };
    // With two parameters the second one decides, so the token in first place does not count.
    const std::vector<Case> cases = {
        {{"irc.server", "vorn-1"}, true}, {{"vorn-1"}, true},       {{"vorn-0"}, false},
        {{"irc.server", "other"}, false}, {{"vorn-1", "x"}, false},
    };
    for (const auto& c : cases) {
        PingState probing{std::string("vorn-1"), start + seconds(20), 1};
        note_server_line(probing, pong(c.params), start + seconds(5), seconds(180));
        EXPECT_EQ(!probing.token.has_value(), c.answers) << c.params.back();
        // A match at 5 moves the deadline to 5 + 180 = 185; otherwise the 20 stays.
        EXPECT_EQ(probing.deadline, c.answers ? start + seconds(185) : start + seconds(20));
    }
}

TEST_F(Keepalive, AnyLineMovesTheDeadlineWhileNoProbeIsOut) {
    note_server_line(state, Message{{}, "irc", "PRIVMSG", {"#a", "x"}}, start + seconds(100),
                     seconds(180));
    EXPECT_EQ(state.deadline, start + seconds(280));
}

TEST_F(Keepalive, AWakeProbesAtOnceUnlessAProbeIsOut) {
    wake_keepalive(state, start + seconds(1));
    EXPECT_EQ(state.deadline, start + seconds(1));
    ASSERT_TRUE(
        std::holds_alternative<std::string>(next_ping(state, start + seconds(1), seconds(20))));
    // The probe sent at 1 keeps its deadline of 21, and no second one is counted.
    wake_keepalive(state, start + seconds(2));
    EXPECT_EQ(state.deadline, start + seconds(21));
    EXPECT_EQ(state.counter, 1u);
}

}  // namespace
}  // namespace vorn
