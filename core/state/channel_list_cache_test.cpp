/*
 * Exercises the channel-list cache through its public methods, with a clock that moves only when a
 * test advances it, so time limits can be checked to the millisecond. Most tests use a fixture
 * that holds one clock and one cache; the table tests build a fresh pair for each row, so no row
 * inherits state from another. A shared helper brings a cache to a wanted state by the same
 * sequence of calls a session would make. The last tests cover the parsing of reply parameters and
 * what happens after an exception is thrown while the lock is held.
 */
#include "core/state/channel_list_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"

namespace vorn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Channels = std::vector<std::string>;
using State = ChannelListState;

// A monotonic clock the test moves by hand.
struct ManualClock {
    // Starting away from the epoch exposes a missing stamp: a changed_at left at its default would
    // look five hours old and count as stalled or due.
    MonotonicInstant now{std::chrono::hours(5)};
    MonotonicClock clock() {
        // The returned function points back at this object, so the clock must outlive the cache
        // that uses it and must not be moved or copied away.
        return [this] { return now; };
    }
};

// Drives a new cache into `state`; Updated after one listing of `names`.
void reach(ChannelListCache& cache, State state, const Channels& names) {
    // Returns without touching the cache, so Idle holds only if the cache was Idle before the
    // call. The other states can also be reached from Updated, because marking a request starts a
    // new listing there.
    if (state == State::Idle) {
        return;
    }
    cache.mark_channel_list_requested();
    if (state == State::Requested) {
        return;
    }
    cache.begin_channel_list_receiving();
    for (const auto& name : names) {
        // Each channel gets one user, so user counts never decide the order of the results.
        cache.receive_channel_list_entry(name, 1, "");
    }
    if (state == State::Updated) {
        cache.finish_channel_list();
    }
}

// Gives each test a new cache on a manual clock. The helpers read everything through
// channel_list_status, so they see the list as a search does, including its limit of 150 entries.
class ChannelListCacheTest : public ::testing::Test {
protected:
    ChannelListStatus status(std::string_view query = "") {
        return cache.channel_list_status(query);
    }

    Channels channels(std::string_view query = "") {
        Channels out;
        for (const auto& entry : status(query).entries) {
            out.push_back(entry.channel);
        }
        return out;
    }

    void listing(const Channels& names) { reach(cache, State::Updated, names); }

    // Must be declared before the cache, whose constructor already reads this clock.
    ManualClock time;
    ChannelListCache cache{time.clock()};
};

TEST(ChannelListState, JsonWords) {
    EXPECT_EQ(to_text(State::Idle), "idle");
    EXPECT_EQ(to_text(State::Requested), "requested");
    EXPECT_EQ(to_text(State::Receiving), "receiving");
    EXPECT_EQ(to_text(State::Updated), "updated");
}

TEST_F(ChannelListCacheTest, NewCacheIsIdleAndEmpty) {
    // Longer than the 300-second refresh limit, which shows that age alone never makes an Idle
    // cache due.
    time.now += seconds(500);
    // Compares the whole status with a default one, so it also covers total, stalled and the
    // absent update time.
    EXPECT_EQ(status("anything"), ChannelListStatus{});
    EXPECT_TRUE(status().connected);
    EXPECT_FALSE(cache.should_request_channel_list());

    const auto fresh = new_channel_list_cache();
    EXPECT_EQ(fresh->channel_list_status(""), ChannelListStatus{});
    fresh->set_channel_list_support(true, std::nullopt);
    // Runs on the real clock, yet does not depend on timing: with SAFELIST an Idle cache is due at
    // once.
    EXPECT_TRUE(fresh->should_request_channel_list());
    EXPECT_TRUE(fresh->channel_list_status("").supports_list);
}

TEST_F(ChannelListCacheTest, SafelistIsNeverClearedAndChannelTypesFollowTheServer) {
    cache.set_channel_list_support(true, std::nullopt);
    // Passes false after true: the flag has to survive while the types are still replaced in the
    // same call.
    cache.set_channel_list_support(false, "!");
    EXPECT_TRUE(status().supports_list);
    listing({"#abc", "!abc"});
    // Both names contain the query and both have one user, so the channel-type characters decide
    // which comes first. With "!" as the only type that is "!abc"; once the types become "#"
    // below, the order turns round without a new listing.
    EXPECT_EQ(channels("abc").front(), "!abc");
    cache.set_channel_list_support(false, std::nullopt);  // no types given: kept
    EXPECT_EQ(channels("abc").front(), "!abc");
    cache.set_channel_list_support(false, "#");
    EXPECT_EQ(channels("abc").front(), "#abc");
    EXPECT_TRUE(status().supports_list);
}

TEST_F(ChannelListCacheTest, Transitions) {
    enum class Event { Mark, Cancel, Start, Entry, End };
    // Covers all 20 pairs of four states and five events, including those that must leave the
    // state alone. A new state or event needs its own rows here.
    const struct {
        State from;
        Event event;
        State to;
    } cases[] = {
        {State::Idle, Event::Mark, State::Requested},
        {State::Idle, Event::Cancel, State::Idle},
        {State::Idle, Event::Start, State::Idle},
        {State::Idle, Event::Entry, State::Idle},
        {State::Idle, Event::End, State::Idle},
        {State::Requested, Event::Mark, State::Requested},
        {State::Requested, Event::Cancel, State::Idle},
        {State::Requested, Event::Start, State::Receiving},
        {State::Requested, Event::Entry, State::Receiving},
        {State::Requested, Event::End, State::Updated},
        {State::Receiving, Event::Mark, State::Receiving},
        {State::Receiving, Event::Cancel, State::Receiving},
        {State::Receiving, Event::Start, State::Receiving},
        {State::Receiving, Event::Entry, State::Receiving},
        {State::Receiving, Event::End, State::Updated},
        {State::Updated, Event::Mark, State::Requested},
        {State::Updated, Event::Cancel, State::Updated},
        {State::Updated, Event::Start, State::Updated},
        {State::Updated, Event::Entry, State::Updated},
        {State::Updated, Event::End, State::Updated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(to_text(c.from)) + " event " +
                     std::to_string(static_cast<int>(c.event)));
        ManualClock clock;
        ChannelListCache subject(clock.clock());
        // No names are passed, so every case starts with an empty list and a total of 1 afterwards
        // can only come from the Entry event.
        reach(subject, c.from, {});
        // Stops the test if the set-up missed the starting state, since the checks after the event
        // would then mean nothing.
        ASSERT_EQ(subject.channel_list_status("").status, c.from);
        switch (c.event) {
            case Event::Mark:
                subject.mark_channel_list_requested();
                break;
            case Event::Cancel:
                subject.cancel_channel_list_request();
                break;
            case Event::Start:
                subject.begin_channel_list_receiving();
                break;
            case Event::Entry:
                subject.receive_channel_list_entry("#new", 3, "");
                break;
            case Event::End:
                subject.finish_channel_list();
                break;
        }
        const auto after = subject.channel_list_status("");
        EXPECT_EQ(after.status, c.to);
        // The age must appear exactly when the state is Updated, whichever event led there.
        EXPECT_EQ(after.updated_seconds_ago.has_value(), c.to == State::Updated);
        // An entry counts only when a request was in flight before it; in Idle and Updated it must
        // leave the total at 0.
        const bool accepted = c.event == Event::Entry && channel_list_in_flight(c.from);
        EXPECT_EQ(after.total, accepted ? 1u : 0u);
    }
}

TEST_F(ChannelListCacheTest, RepliesNobodyAskedForChangeNothing) {
    cache.receive_channel_list_entry("#early", 1, "");
    cache.begin_channel_list_receiving();
    cache.finish_channel_list();
    EXPECT_EQ(status(), ChannelListStatus{});

    listing({"#a", "#b"});
    // Separates the real end of the listing from the stray one below: had the stray 323 stamped
    // the record again, the age would read 0 instead of 5.
    time.now += seconds(5);
    cache.begin_channel_list_receiving();
    cache.receive_channel_list_entry("#c", 9, "");
    cache.finish_channel_list();
    const auto after = status();
    EXPECT_EQ(after.status, State::Updated);
    EXPECT_EQ(after.updated_seconds_ago, 5u);  // not stamped again
    EXPECT_EQ(channels(), (Channels{"#a", "#b"}));
}

TEST_F(ChannelListCacheTest, ListingWithoutEntriesEmptiesTheCache) {
    listing({"#a", "#b"});
    cache.mark_channel_list_requested();
    cache.begin_channel_list_receiving();
    // Reply 321 alone must not drop the old list, so both channels still count until the listing
    // ends.
    EXPECT_EQ(status().total, 2u);
    cache.finish_channel_list();
    const auto after = status();
    EXPECT_EQ(after.status, State::Updated);
    EXPECT_EQ(after.total, 0u);
    EXPECT_TRUE(after.entries.empty());
}

TEST_F(ChannelListCacheTest, OldListStaysSearchableUntilTheFirstNewEntry) {
    listing({"#a", "#b"});
    cache.mark_channel_list_requested();
    auto during = status();
    EXPECT_EQ(during.status, State::Requested);
    EXPECT_EQ(channels(), (Channels{"#a", "#b"}));
    // Arrives without a 321 first, so this entry has to move the state to Receiving and replace
    // the old list by itself.
    cache.receive_channel_list_entry("#c", 4, "new");
    during = status();
    EXPECT_EQ(during.status, State::Receiving);
    // One, not three: "#a" and "#b" left together when the first new entry came in.
    EXPECT_EQ(during.total, 1u);
    EXPECT_EQ(during.entries, (std::vector<ChannelListEntry>{{"#c", 4, "new"}}));
    cache.receive_channel_list_entry("#c", 6, "again");  // same name: replaced
    cache.receive_channel_list_entry("#C", 2, "");       // names are exact text
    cache.finish_channel_list();
    // The second "#c" overwrote the first, while "#C" is a channel of its own. With 6 users
    // against 2, "#c" comes first.
    EXPECT_EQ(status().entries, (std::vector<ChannelListEntry>{{"#c", 6, "again"}, {"#C", 2, ""}}));
}

TEST_F(ChannelListCacheTest, RequestWhileReceivingKeepsWhatArrived) {
    listing({"#old"});
    cache.mark_channel_list_requested();
    cache.receive_channel_list_entry("#a", 1, "");
    // If this second request set replace_pending again, "#b" would push out "#a" and the final
    // list would hold one channel.
    cache.mark_channel_list_requested();
    EXPECT_EQ(status().status, State::Receiving);
    cache.receive_channel_list_entry("#b", 1, "");
    cache.finish_channel_list();
    EXPECT_EQ(channels(), (Channels{"#a", "#b"}));
}

TEST_F(ChannelListCacheTest, CancelWithdrawsOnlyAnUnansweredRequest) {
    listing({"#a"});
    cache.mark_channel_list_requested();
    cache.cancel_channel_list_request();
    EXPECT_EQ(status().status, State::Idle);
    // The cancelled request left the cache Idle, so this entry and the end after it are ignored
    // and cannot replace "#a".
    cache.receive_channel_list_entry("#late", 1, "");
    cache.finish_channel_list();
    EXPECT_EQ(channels(), (Channels{"#a"}));  // kept, and late replies ignored

    cache.mark_channel_list_requested();
    cache.begin_channel_list_receiving();
    time.now += seconds(6);
    cache.cancel_channel_list_request();  // neither the state nor the stamp
    EXPECT_EQ(status().status, State::Receiving);
    time.now += seconds(5);
    // Tells whether the cancel touched the stamp. Since the 321, 6 + 5 = 11 seconds have passed,
    // more than the limit of 10; a stamp renewed by the cancel would be only 5 seconds old and not
    // stalled.
    EXPECT_TRUE(status().stalled);
}

TEST_F(ChannelListCacheTest, StalledAfterTenSecondsInFlight) {
    // The limit is exclusive, hence the pair at 10000 and 10001 ms. Idle and Updated are not in
    // flight, so even a minute does not make them stalled.
    const struct {
        State state;
        milliseconds elapsed;
        bool stalled;
    } cases[] = {
        {State::Requested, milliseconds(10000), false},
        {State::Requested, milliseconds(10001), true},
        {State::Receiving, milliseconds(10000), false},
        {State::Receiving, milliseconds(11000), true},
        {State::Idle, milliseconds(60000), false},
        {State::Updated, milliseconds(60000), false},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        ChannelListCache subject(clock.clock());
        reach(subject, c.state, {});
        // Advanced only after the state is reached, so the elapsed time runs from the last stamp.
        clock.now += c.elapsed;
        EXPECT_EQ(subject.channel_list_status("").stalled, c.stalled)
            << to_text(c.state) << " " << c.elapsed.count();
    }
}

// Rows on both sides of 120000 and 300000 ms pin the strict comparisons. In flight, either
// SAFELIST or an earlier finished listing is enough to retry; with neither, even 900 seconds do
// not make a LIST due.
TEST_F(ChannelListCacheTest, RefreshRule) {
    const struct {
        State state;
        bool safelist;
        bool completed_before;
        milliseconds elapsed;
        bool due;
    } cases[] = {
        {State::Idle, false, false, milliseconds(900000), false},
        {State::Idle, true, false, milliseconds(0), true},
        {State::Requested, true, false, milliseconds(120000), false},
        {State::Requested, true, false, milliseconds(120001), true},
        {State::Requested, false, false, milliseconds(121000), false},
        {State::Requested, false, true, milliseconds(121000), true},
        {State::Requested, false, true, milliseconds(120000), false},
        {State::Receiving, true, false, milliseconds(121000), true},
        {State::Receiving, false, false, milliseconds(900000), false},
        {State::Receiving, false, true, milliseconds(121000), true},
        {State::Updated, true, false, milliseconds(200000), false},
        {State::Updated, false, false, milliseconds(300000), false},
        {State::Updated, false, false, milliseconds(300001), true},
        {State::Updated, false, false, milliseconds(301000), true},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        ChannelListCache subject(clock.clock());
        subject.set_channel_list_support(c.safelist, std::nullopt);
        // A full listing sets the completed flag, which no later call clears. It leaves the cache
        // Updated, so such a row cannot ask for Idle, which the next call would not restore.
        if (c.completed_before) {
            reach(subject, State::Updated, {"#a"});
        }
        reach(subject, c.state, {});
        clock.now += c.elapsed;
        EXPECT_EQ(subject.should_request_channel_list(), c.due)
            << to_text(c.state) << " safelist " << c.safelist << " completed " << c.completed_before
            << " after " << c.elapsed.count() << " ms";
    }
}

TEST_F(ChannelListCacheTest, UpdatedSecondsAgoCountsWholeSeconds) {
    listing({"#a"});
    // The steps add up, because the clock is never set back: 0, 999, 1999 and 301899 ms since the
    // listing ended. Fractions are dropped, giving 0, 0, 1 and 301 seconds.
    const struct {
        milliseconds step;
        std::uint64_t seconds_ago;
    } steps[] = {{milliseconds(0), 0},
                 {milliseconds(999), 0},
                 {milliseconds(1000), 1},
                 {milliseconds(299900), 301}};
    for (const auto& step : steps) {
        time.now += step.step;
        EXPECT_EQ(status().updated_seconds_ago, step.seconds_ago);
    }
    cache.mark_channel_list_requested();
    // The age belongs to the Updated state, so it vanishes as soon as a new request is marked,
    // although the old list is still held.
    EXPECT_EQ(status().updated_seconds_ago, std::nullopt);
}

TEST_F(ChannelListCacheTest, HoldsAtMostOneHundredThousandChannels) {
    cache.mark_channel_list_requested();
    for (std::size_t i = 0; i < kChannelListCapacity; ++i) {
        cache.receive_channel_list_entry("#c" + std::to_string(i), 1, "");
    }
    // The cache is full and the name is unknown, so this entry is dropped; its 1000 users would
    // otherwise put it first in the results.
    cache.receive_channel_list_entry("#new", 1000, "");
    // A name already held is still updated at full capacity. The total does not change, and with
    // 500 users against 1 it leads the list.
    cache.receive_channel_list_entry("#c7", 500, "replaced");
    cache.finish_channel_list();
    auto full = status();
    EXPECT_EQ(full.total, kChannelListCapacity);
    // The total counts the whole cache, while the entries stop at the search limit.
    EXPECT_EQ(full.entries.size(), kChannelListSearchLimit);
    EXPECT_EQ(full.entries.front(), (ChannelListEntry{"#c7", 500, "replaced"}));

    // The old list is swapped out before capacity is checked, so a full cache does not block the
    // first entry of the next listing.
    listing({"#fresh"});
    EXPECT_EQ(channels(), (Channels{"#fresh"}));
}

TEST(ChannelListReply, EntryFromParameters) {
    using Params = std::vector<std::string>;
    // The counts 4294967295 and 4294967296 lie on either side of the 32-bit limit: the first is
    // kept, the second reads as 0. Signs, spaces and trailing letters also give 0, yet the channel
    // itself is still returned.
    const struct {
        Params params;
        std::optional<ChannelListEntry> entry;
    } cases[] = {
        {{}, std::nullopt},
        {{"me", "#a"}, std::nullopt},
        {{"me", "#a", "12"}, ChannelListEntry{"#a", 12, ""}},
        {{"me", "#a", "12", "the topic"}, ChannelListEntry{"#a", 12, "the topic"}},
        {{"me", "#a", "12", "the topic", "extra"}, ChannelListEntry{"#a", 12, "the topic"}},
        {{"me", "#a", "007", ""}, ChannelListEntry{"#a", 7, ""}},
        {{"me", "#a", "4294967295"}, ChannelListEntry{"#a", 4294967295u, ""}},
        {{"me", "#a", "4294967296"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", "99999999999999999999999"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", "12x"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", "+5"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", "-1"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", " 5"}, ChannelListEntry{"#a", 0, ""}},
        {{"me", "#a", ""}, ChannelListEntry{"#a", 0, ""}},
    };
    for (const auto& c : cases) {
        // The third parameter goes into the failure message only when it exists, since the short
        // rows have none to index.
        EXPECT_EQ(channel_list_reply_entry(c.params), c.entry)
            << (c.params.size() > 2 ? c.params[2] : "short");
    }
}

TEST(ChannelListLock, AFailedHolderMakesEveryLaterUseFatal) {
    ManualClock time;
    bool clock_fails = false;
    // The constructor reads the clock too, so the failure is switched on only after the cache has
    // been built.
    ChannelListCache cache([&] {
        if (clock_fails) {
            throw std::runtime_error("clock failed");
        }
        return time.now;
    });
    clock_fails = true;
    // The method takes the lock before it reads the clock, so the exception passes through the
    // held guard and poisons the lock.
    EXPECT_THROW(cache.mark_channel_list_requested(), std::runtime_error);
    // With the clock working again, the errors below can only come from the poisoned lock.
    clock_fails = false;
    // Written as a try block so that the message can be checked as well as the type; FAIL reports
    // a call that returns normally.
    try {
        cache.channel_list_status("");
        FAIL() << "a poisoned lock was taken";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "channel list lock poisoned");
    }
    // No request is in flight, so this call would normally be ignored. It throws because the lock
    // is taken before the state is looked at.
    EXPECT_THROW(cache.receive_channel_list_entry("#a", 1, ""), FatalError);
}

}  // namespace
}  // namespace vorn
