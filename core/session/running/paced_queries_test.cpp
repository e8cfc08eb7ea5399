/*
 * Builds the paced query state by hand, runs joins, refreshes and channel removals on it, and
 * compares the lines still queued. Each case reads the clock once and passes that `now` on, so
 * deadlines compare exactly and nothing sleeps.
 */
#include "core/session/running/paced_queries.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using std::chrono::seconds;

std::vector<std::string> lines_of(const PacedQueries& paced) {
    std::vector<std::string> lines;
    for (const auto& query : paced.queue) {
        lines.push_back(paced_line(query));
    }
    return lines;
}

TEST(PacedQueries, ThreeJoinsSendTheFirstWhoAtOnceAndQueueTheOtherWhosAheadOfTheModes) {
    const auto now = SteadyClock::now();
    PacedQueries paced{{}, now, now + seconds(300), {}};
    // The queue is empty and the send time has come, so this WHO is returned for writing and never
    // queued; only its MODE waits.
    EXPECT_EQ(queue_join_queries(paced, "#a", now, seconds(1)), "WHO #a\r\n");
    EXPECT_EQ(queue_join_queries(paced, "#b", now, seconds(1)), std::nullopt);
    EXPECT_EQ(queue_join_queries(paced, "#c", now, seconds(1)), std::nullopt);
    EXPECT_EQ(lines_of(paced), (std::vector<std::string>{"WHO #b\r\n", "WHO #c\r\n", "MODE #a\r\n",
                                                         "MODE #b\r\n", "MODE #c\r\n"}));
    // The two later joins sent nothing, so they leave the send time one gap after the first.
    EXPECT_EQ(paced.next_send, now + seconds(1));
}

TEST(PacedQueries, AJoinWhoWaitsBehindRefreshesButAheadOfModes) {
    const auto now = SteadyClock::now();
    // The next send is a second away, so the join has to queue its WHO as well.
    PacedQueries paced{
        {{PacedQueryKind::Who, "#x"}, {PacedQueryKind::Mode, "#y"}}, now + seconds(1), now, {}};
    EXPECT_EQ(queue_join_queries(paced, "#z", now, seconds(1)), std::nullopt);
    EXPECT_EQ(lines_of(paced),
              (std::vector<std::string>{"WHO #x\r\n", "WHO #z\r\n", "MODE #y\r\n", "MODE #z\r\n"}));
}

TEST(PacedQueries, RefreshSkipsWaitingAndLargeChannelsComparedCasefolded) {
    const auto now = SteadyClock::now();
    // Under RFC 1459 folding `[` and `]` equal `{` and `}`, so this waiting WHO already covers the
    // joined `#chan{1}`.
    PacedQueries paced{{{PacedQueryKind::Who, "#CHAN[1]"}}, now, now, {}};
    const std::unordered_map<std::string, std::string> joined = {
        {"#chan{1}", "#chan{1}"}, {"#big", "#Big"}, {"#small", "#Small"}, {"#new", "#New"}};
    NestedNameTable members;
    // `#big` ends with 501 members and `#small` with 500, one on each side of the size limit;
    // `#new` has no member table and is still queried.
    for (int i = 0; i < 501; ++i) {
        const std::string nickname = "n" + std::to_string(i);
        members["#big"][nickname] = nickname;
        if (i < 500) {
            members["#small"][nickname] = nickname;
        }
    }
    queue_who_refresh(paced, Casemapping::Rfc1459, joined, members, now, seconds(300));
    auto lines = lines_of(paced);
    // The joined channels come from an unordered map, so only the new entries are sorted; the
    // first must still be the WHO that was waiting.
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"WHO #CHAN[1]\r\n", "WHO #New\r\n", "WHO #Small\r\n"}));
    EXPECT_EQ(paced.refresh_pending, (std::set<std::string>{"#new", "#small"}));
    EXPECT_EQ(paced.next_who_refresh, now + seconds(300));
}

TEST(PacedQueries, ForgettingAChannelDropsItsQueries) {
    const auto now = SteadyClock::now();
    PacedQueries paced{
        {{PacedQueryKind::Who, "#A"}, {PacedQueryKind::Who, "#b"}, {PacedQueryKind::Mode, "#a"}},
        now,
        now,
        {"#a", "#b"}};
    // The folded name has to remove both `#A` and `#a`, whatever their kind.
    forget_channel(paced, Casemapping::Rfc1459, "#a");
    EXPECT_EQ(lines_of(paced), (std::vector<std::string>{"WHO #b\r\n"}));
    EXPECT_EQ(paced.refresh_pending, (std::set<std::string>{"#b"}));
    EXPECT_EQ(take_paced_line(paced), "WHO #b\r\n");
    EXPECT_EQ(take_paced_line(paced), std::nullopt);
}

}  // namespace
}  // namespace vorn
