/*
 * Drives the typing memory with chosen times, so hours pass without waiting. Each test starts from
 * a fixture with an empty memory, default limits and one fixed start instant; `let` adds an offset
 * to that instant and runs the typing test, and the refusal calls pass their times the same way.
 * Order matters within a test, since what one call leaves in the memory decides the next answer.
 */
#include "core/session/running/typing_memory.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using namespace std::chrono_literals;

constexpr TypingConditions kOpen{.registered = true, .message_tags = true, .send_typing = true};

class TypingMemoryTest : public ::testing::Test {
protected:
    bool let(const std::string& target, Typing state, SteadyClock::duration at,
             TypingConditions conditions = kOpen) {
        return let_typing_through(memory, target, state, conditions, start + at, limits);
    }

    TypingMemory memory;
    SessionLimits limits;
    SteadyClock::time_point start = SteadyClock::now();
};

// Suppressed attempts do not restart the interval: 2999 ms is refused and 3 s passes, though only
// 1 ms lies between them. A changed state goes out at once.
TEST_F(TypingMemoryTest, ActiveRepeatsOnlyAfterTheIntervalOtherStatesNever) {
    EXPECT_TRUE(let("#c", Typing::Active, 0s));
    EXPECT_FALSE(let("#c", Typing::Active, 1s));
    EXPECT_FALSE(let("#c", Typing::Active, 2999ms));
    EXPECT_TRUE(let("#c", Typing::Active, 3s));
    EXPECT_TRUE(let("#c", Typing::Paused, 3s));
    EXPECT_FALSE(let("#c", Typing::Paused, 3h));
    EXPECT_TRUE(let("#c", Typing::Done, 3h));
    EXPECT_FALSE(let("#c", Typing::Done, 4h));
    EXPECT_TRUE(let("#d", Typing::Done, 4h));  // targets are remembered apart
}

TEST_F(TypingMemoryTest, GatesSuppressWithoutRemembering) {
    const std::vector<std::pair<std::string, TypingConditions>> closed = {
        {"not registered", {.registered = false, .message_tags = true, .send_typing = true}},
        {"no message-tags", {.registered = true, .message_tags = false, .send_typing = true}},
        {"switched off", {.registered = true, .message_tags = true, .send_typing = false}},
    };
    for (const auto& [name, conditions] : closed) {
        EXPECT_FALSE(let("#c", Typing::Active, 0s, conditions)) << name;
    }
    // A closed gate must leave no trace, or the same notification at 0 s would count as a repeat
    // once the gates open.
    EXPECT_TRUE(memory.typing_last.empty());
    memory.typing_denied = true;
    EXPECT_FALSE(let("#c", Typing::Active, 0s));
    memory.typing_denied = false;
    EXPECT_TRUE(let("#c", Typing::Active, 0s));
}

TEST_F(TypingMemoryTest, AnErrorSoonAfterANotificationRefusesTheTarget) {
    ASSERT_TRUE(let("bob", Typing::Active, 0s));
    ASSERT_TRUE(let("amy", Typing::Active, 0s));
    // The refusal interval is 10 s with its end excluded: at 9999 ms the error still counts as an
    // answer, at 10 s it does not.
    EXPECT_TRUE(note_typing_refused(memory, "bob", start + 9999ms, limits));
    EXPECT_FALSE(note_typing_refused(memory, "bob", start + 9999ms, limits));  // only once
    EXPECT_FALSE(note_typing_refused(memory, "amy", start + 10s, limits));
    EXPECT_FALSE(note_typing_refused(memory, "nobody", start, limits));
    // Done is a new state for bob, so only the refusal can suppress it.
    EXPECT_FALSE(let("bob", Typing::Done, 20s));
    EXPECT_TRUE(let("amy", Typing::Done, 20s));
}

TEST_F(TypingMemoryTest, AMessageToTheTargetClearsItsMemory) {
    ASSERT_TRUE(let("#c", Typing::Done, 0s));
    ASSERT_TRUE(let("bob", Typing::Active, 0s));
    ASSERT_TRUE(note_typing_refused(memory, "bob", start, limits));
    ASSERT_TRUE(let("amy", Typing::Done, 0s));
    // Clears #c and bob despite the different case, the leading tag, the lower-case command and
    // the missing final CR LF.
    forget_typing_targets(memory, "JOIN #x\r\n@label=1 PRIVMSG #C :hi\r\nnotice BoB :x",
                          Casemapping::Rfc1459);
    EXPECT_TRUE(let("#c", Typing::Done, 1s));
    // Bob was refused and also sent Active 1 s ago, so passing needs both records gone.
    EXPECT_TRUE(let("bob", Typing::Active, 1s));
    EXPECT_FALSE(let("amy", Typing::Done, 1s));
    forget_typing_targets(memory, "TAGMSG amy", Casemapping::Rfc1459);
    EXPECT_FALSE(let("amy", Typing::Done, 1s));
}

TEST_F(TypingMemoryTest, TheTablesArePrunedAtTheirBound) {
    // 999 old entries and then `fresh` make exactly 1000, so `next` is the call that finds the
    // table at its bound.
    for (std::size_t i = 0; i + 1 < kTypingMemoryBound; ++i) {
        ASSERT_TRUE(let("old" + std::to_string(i), Typing::Active, 0s));
    }
    ASSERT_TRUE(let("fresh", Typing::Active, 2s));
    // At the bound: entries old enough go, the fresh one stays.
    ASSERT_TRUE(let("next", Typing::Active, 3s));
    // At 3 s the old entries have reached the repeat interval, while `fresh` is 1 s old and stays
    // beside `next`.
    EXPECT_EQ(memory.typing_last.size(), 2u);
    EXPECT_EQ(memory.typing_sent.size(), kTypingMemoryBound + 1);  // none 10 s old yet
    EXPECT_FALSE(let("fresh", Typing::Active, 3s));

    // When age does not free enough, both tables are emptied.
    memory = {};
    for (std::size_t i = 0; i < kTypingMemoryBound; ++i) {
        ASSERT_TRUE(let("t" + std::to_string(i), Typing::Active, 0s));
    }
    // At 1 s no entry is old enough to go, so all 1000 are dropped and `last` stands alone.
    ASSERT_TRUE(let("last", Typing::Active, 1s));
    EXPECT_EQ(memory.typing_last.size(), 1u);
    EXPECT_EQ(memory.typing_sent.size(), 1u);
}

TEST_F(TypingMemoryTest, ClientTagDenyDecidesForTheWholeSession) {
    struct Case {
        std::vector<std::string> params;
        bool denied;
    };
    // A star denies every tag, a minus entry exempts one from it, and a later -CLIENTTAGDENY in
    // the same line withdraws the denial.
    const std::vector<Case> cases = {
        {{"me", "CLIENTTAGDENY=*", "are supported"}, true},
        {{"me", "CLIENTTAGDENY=*,-typing", "are supported"}, false},
        {{"me", "CLIENTTAGDENY=typing,react"}, true},
        {{"me", "CLIENTTAGDENY=react"}, false},
        {{"me", "CLIENTTAGDENY=*", "-CLIENTTAGDENY"}, false},
    };
    for (const Case& c : cases) {
        TypingMemory fresh;
        note_typing_support(fresh, c.params);
        EXPECT_EQ(fresh.typing_denied, c.denied) << c.params[1];
    }
    note_typing_support(memory, {"me", "CLIENTTAGDENY=*"});
    note_typing_support(memory, {"me", "NETWORK=x"});  // a later line without it changes nothing
    EXPECT_TRUE(memory.typing_denied);
}

}  // namespace
}  // namespace vorn
