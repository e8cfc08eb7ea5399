/*
 * Plays server lines into a session whose profile is a fake and checks two things: which buffers
 * the profile was asked about and which requests were written. FakeProfile supplies the lookup,
 * which tests put into the session before feeding the lines that trigger it. Both take_written()
 * and asked() are read step by step, so each check covers what happened since the one before. The
 * tests go from the end of the MOTD through the queue of private conversations to the paging of a
 * channel.
 */
#include "core/session/lines/history_catch_up.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/irc/server_time.hpp"
#include "core/session/history/catch_up_state.hpp"
#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::ServerLineDriver;

// 2026-01-02T03:04:05.000Z, and the same as the server writes it.
constexpr std::int64_t kStored = 1767323045000;
const std::string kStoredText = "2026-01-02T03:04:05.000Z";

// A profile's answers, by buffer, with the buffers asked in order. Saving
// is off for a buffer it does not know.
class FakeProfile {
public:
    explicit FakeProfile(std::map<std::string, CatchUp> answers)
        : m_state(std::make_shared<State>()) {
        m_state->answers = std::move(answers);
    }

    // The function shares the state and does not refer to the FakeProfile itself. The lock is
    // needed because the session runs its lookups on a pool thread.
    HistoryCatchUpPoint lookup() const {
        return [state = m_state](std::string_view buffer) {
            std::lock_guard lock(state->mutex);
            state->asked.emplace_back(buffer);
            const auto found = state->answers.find(std::string(buffer));
            // A default CatchUp stands for saving turned off, which is what an unknown buffer
            // gets.
            return found == state->answers.end() ? CatchUp{} : found->second;
        };
    }

    // Reading empties the record, so a second call returns only what was asked since. It can be
    // const because the record sits behind the pointer.
    std::vector<std::string> asked() const {
        std::lock_guard lock(m_state->mutex);
        return std::exchange(m_state->asked, {});
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, CatchUp> answers;
        std::vector<std::string> asked;
    };
    std::shared_ptr<State> m_state;
};

// Saving is on but no line is stored, so there is no time to start from and the request has to be
// LATEST instead of AFTER.
CatchUp nothing_stored() {
    return CatchUp{CatchUp::Kind::NoTime, 0};
}
CatchUp stored_at(std::int64_t time) {
    return CatchUp{CatchUp::Kind::Time, time};
}

TEST(HistoryCatchUp, TheEndOfTheMotdAsksForTargetsAndNetworksOnce) {
    ServerLineDriver driver;
    FakeProfile profile({{"*", nothing_stored()}});
    driver.session().history_lookup = profile.lookup();
    driver.session().bouncer_control = true;
    // Taken on both sides of the feed, as the upper end of the requested window is the moment of
    // writing and can only be checked as a range.
    const std::int64_t before = now_millis();
    EXPECT_EQ(driver.feed(":srv 376 me :End of MOTD"), Events{});
    const std::int64_t after = now_millis();
    const std::string written = driver.take_written();
    EXPECT_EQ(profile.asked(), std::vector<std::string>{"*"});

    // "CHATHISTORY TARGETS timestamp=A timestamp=B 100\r\nBOUNCER LISTNETWORKS\r\n"
    const std::string head = "CHATHISTORY TARGETS timestamp=";
    ASSERT_TRUE(written.starts_with(head)) << written;
    const std::size_t second = written.find(" timestamp=", head.size());
    ASSERT_NE(second, std::string::npos) << written;
    const auto from = parse_server_time(written.substr(head.size(), second - head.size()));
    // 11 is the length of " timestamp=" and 24 that of a time such as 2026-01-02T03:04:05.000Z.
    const auto to = parse_server_time(written.substr(second + 11, 24));
    ASSERT_TRUE(from && to) << written;
    EXPECT_EQ(*to - *from, kTargetsWindowMs);
    EXPECT_GE(*to, before);
    EXPECT_LE(*to, after);
    EXPECT_EQ(written.substr(second + 11 + 24), " 100\r\nBOUNCER LISTNETWORKS\r\n");

    // 422 ends the MOTD just as 376 does, but both steps are already marked as done, so neither
    // the server nor the profile is asked again.
    driver.feed(":srv 422 me :No MOTD");
    EXPECT_EQ(driver.take_written(), "");
    EXPECT_TRUE(profile.asked().empty());
}

TEST(HistoryCatchUp, NoTargetsWithoutHistoryToCatchUp) {
    struct Case {
        std::string name;
        bool lookup;
        bool msgref_timestamp;
        CatchUp server_buffer;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"saving off", true, true, CatchUp{}, ""},
        {"no lookup: the server cannot replay", false, true, nothing_stored(), ""},
        {"no timestamp references", true, false, nothing_stored(), ""},
        {"stored lines", true, true, stored_at(kStored), "CHATHISTORY TARGETS"},
    };
    for (const auto& c : cases) {
        ServerLineDriver driver;
        FakeProfile profile({{"*", c.server_buffer}});
        if (c.lookup) {
            driver.session().history_lookup = profile.lookup();
        }
        driver.session().msgref_timestamp = c.msgref_timestamp;
        driver.feed(":srv 422 me :No MOTD");
        EXPECT_EQ(driver.take_written().substr(0, c.written.size()), c.written) << c.name;
        // With a lookup and timestamp references the step must be marked as done, even in the case
        // where saving is off and nothing is written.
        EXPECT_TRUE(driver.session().catch_up.targets_requested || !c.lookup || !c.msgref_timestamp)
            << c.name;
        // The session is not set up for bouncer control here, so the list of networks is not
        // touched.
        EXPECT_FALSE(driver.session().catch_up.networks_listed) << c.name;
    }
}

TEST(HistoryCatchUp, OnlyOtherPeoplesConversationsWithNewerLinesAreAskedFor) {
    ServerLineDriver driver("Me");
    // All targets below report kStored as their latest line. alice has that line already, bob is
    // one second behind, carol has nothing stored and dave is unknown, so only bob and carol have
    // something to fetch.
    FakeProfile profile({{"alice", stored_at(kStored)},
                         {"bob", stored_at(kStored - 1000)},
                         {"carol", nothing_stored()}});
    driver.session().history_lookup = profile.lookup();
    EXPECT_EQ(
        driver.feed_all({":srv BATCH +t draft/chathistory-targets",
                         "@batch=t :srv CHATHISTORY TARGETS #chan " + kStoredText,
                         "@batch=t :srv CHATHISTORY TARGETS ME " + kStoredText,
                         "@batch=t :srv CHATHISTORY TARGETS alice " + kStoredText,
                         "@batch=t :srv CHATHISTORY TARGETS bob " + kStoredText,
                         "@batch=t :srv CHATHISTORY TARGETS carol " + kStoredText,
                         "@batch=t :srv CHATHISTORY TARGETS dave " + kStoredText, ":srv BATCH -t"}),
        Events{});
    // #chan and ME are gone before the profile is asked: one is a channel, the other our own
    // nickname in another case.
    EXPECT_EQ(profile.asked(), (std::vector<std::string>{"alice", "bob", "carol", "dave"}));
    // bob's request starts at his stored time, one second before kStored. carol has to wait, as
    // the queue sends one request at a time.
    EXPECT_EQ(driver.take_written(),
              "CHATHISTORY AFTER bob timestamp=2026-01-02T03:04:04.000Z 100\r\n");

    // bob's page is short: carol is next, then nothing (dave's saving is off).
    EXPECT_EQ(driver.feed_all({":srv BATCH +h chathistory bob",
                               "@batch=h;time=" + kStoredText + " :bob!b@h PRIVMSG Me :hi",
                               ":srv BATCH -h"}),
              (Events{SessionEvent{MessageEvent{"bob", "Me", "hi", kStored, std::nullopt, true}}}));
    // One line against a limit of 100 means bob has no further page, so the queue moves to carol.
    EXPECT_EQ(driver.take_written(), "CHATHISTORY LATEST carol * 100\r\n");
    driver.feed_all({":srv BATCH +h chathistory carol", ":srv BATCH -h"});
    EXPECT_EQ(driver.take_written(), "");
    // Once carol's batch ends empty, no request is left open.
    EXPECT_FALSE(driver.session().catch_up.pending);
}

TEST(HistoryCatchUp, ARefusalMovesTheQueueOn) {
    ServerLineDriver driver;
    FakeProfile profile(
        {{"a", nothing_stored()}, {"b", nothing_stored()}, {"c", nothing_stored()}});
    driver.session().history_lookup = profile.lookup();
    // "x" is no readable time, yet the three are asked for, since with nothing stored there is no
    // time to compare.
    driver.feed_all({"BATCH +t draft/chathistory-targets", "@batch=t CHATHISTORY TARGETS a x",
                     "@batch=t CHATHISTORY TARGETS b x", "@batch=t CHATHISTORY TARGETS c x",
                     "BATCH -t"});
    EXPECT_EQ(driver.take_written(), "CHATHISTORY LATEST a * 100\r\n");
    // The refusal is matched without regard to case and shows no event. a is not tried again; b is
    // next.
    EXPECT_EQ(driver.feed(":srv FAIL chathistory MESSAGE_ERROR LATEST a :Try later"), Events{});
    EXPECT_EQ(driver.take_written(), "CHATHISTORY LATEST b * 100\r\n");
    // An empty batch also finishes its conversation and lets c follow.
    driver.feed_all({"BATCH +h chathistory b", "BATCH -h"});
    EXPECT_EQ(driver.take_written(), "CHATHISTORY LATEST c * 100\r\n");
}

TEST(HistoryCatchUp, AnOwnJoinAsksForTheChannelsHistoryAndPagesOn) {
    ServerLineDriver driver;
    FakeProfile profile({{"#c", stored_at(kStored)}});
    driver.session().history_lookup = profile.lookup();
    // A limit of 2 keeps the pages small enough to fill with two lines.
    driver.feed(":srv 005 me CHATHISTORY=2 MSGREFTYPES=msgid,timestamp :are supported");
    EXPECT_EQ(driver.feed(":me!m@h JOIN #c"), (Events{SessionEvent{JoinedEvent{"#c"}}}));
    // The profile knows only a time, so the first page is asked for by timestamp.
    EXPECT_EQ(driver.take_written(),
              "WHO #c\r\nCHATHISTORY AFTER #c timestamp=2026-01-02T03:04:05.000Z 2\r\n");
    driver.feed_all({"BATCH +h chathistory #c",
                     "@batch=h;msgid=m1;time=2026-01-02T03:04:06.000Z :al!a@h PRIVMSG #c :1",
                     "@batch=h;msgid=m2;time=2026-01-02T03:04:07.000Z :al!a@h PRIVMSG #c :2",
                     "BATCH -h"});
    // Two lines fill the page, so more may follow. The next request starts after the last line,
    // m2, by its id, which the server listed among its reference types.
    EXPECT_EQ(driver.take_written(), "CHATHISTORY AFTER #c msgid=m2 2\r\n");
    driver.feed_all({"BATCH +h chathistory #c", "BATCH -h"});
    EXPECT_EQ(driver.take_written(), "");
    // The empty page ends the channel's catch-up and its entry is removed.
    EXPECT_TRUE(driver.session().catch_up.requests.empty());

    // Saving off for the channel, or no timestamp references: no request.
    driver.feed(":me!m@h JOIN #other");
    EXPECT_EQ(driver.take_written(), "");  // its WHO waits for the pace
    // Without timestamp references the join stops before the lookup, which is why #c appears only
    // once in the buffers asked below.
    driver.session().msgref_timestamp = false;
    driver.feed(":me!m@h JOIN #c");
    EXPECT_EQ(driver.take_written(), "");
    EXPECT_EQ(profile.asked(), (std::vector<std::string>{"#c", "#other"}));
}

}  // namespace
}  // namespace vorn
