/*
 * Runs the channel search end to end on small tables: entries become ListedChannel values, are cut
 * into runs and passed to filter_channel_entries, and the results are compared in order. Cases
 * that need only names go through channels_found, while those that tell entries apart by topic
 * call search directly. One test leaves the search out and reads the folded texts of a
 * ListedChannel. The length of a query decides which order a case expects: by users below three
 * characters, by quality of match from three on.
 */
#include "core/state/channel_list_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// The search over `entries` cut into runs of two, so that every case also
// crosses from one run to the next.
std::vector<ChannelListEntry> search(const std::vector<ChannelListEntry>& entries,
                                     std::string_view query, std::string_view types,
                                     std::size_t limit) {
    // The runs are spans into this vector, so it is filled before they are cut and must outlive
    // the call. The returned entries own their strings and may leave the function.
    std::vector<ListedChannel> listed(entries.begin(), entries.end());
    std::vector<ChannelRun> runs;
    // Five entries give runs of 2, 2 and 1; the minimum stops the last run at the end of the
    // vector. No entries give no runs.
    for (std::size_t at = 0; at < listed.size(); at += 2) {
        runs.push_back(
            ChannelRun(listed).subspan(at, std::min<std::size_t>(2, listed.size() - at)));
    }
    return filter_channel_entries(runs, query, types, limit);
}

// The default limit is larger than any table that relies on it, so those cases see every match.
std::vector<std::string> channels_found(const std::vector<ChannelListEntry>& entries,
                                        std::string_view query, std::string_view types = "#&",
                                        std::size_t limit = 150) {
    std::vector<std::string> out;
    for (const auto& entry : search(entries, query, types, limit)) {
        out.push_back(entry.channel);
    }
    return out;
}

using Channels = std::vector<std::string>;

TEST(ChannelListSearch, ShortQueriesFilterNamesAndPlainTopicsBusiestFirst) {
    // Literals are split after a control code because a hexadecimal escape takes every hexadecimal
    // digit that follows: "\x02a" would be one character, not two.
    const std::vector<ChannelListEntry> entries = {
        {"#Linux", 50, "Penguins"},
        {"#ab", 5, ""},
        {"#xAB", 10, "nothing here"},
        {"#other", 20,
         "\x02"
         "a\x02"
         "b topic"},
        {"#hex", 3,
         "\x04"
         "AB12CD"},
        {"#colour", 4,
         "\x03"
         "12,04ab"},
        {"#none", 100, "no match"},
    };
    // By users: 20, 10, 5, 4, 3. "#other" matches once the codes inside its topic are gone,
    // "#colour" once its colour numbers are, and "#hex" because its digits stay as text.
    const Channels ab = {"#other", "#xAB", "#ab", "#colour", "#hex"};
    const Channels everything = {"#none", "#Linux", "#other", "#xAB", "#ab", "#colour", "#hex"};
    const struct {
        std::string query;
        Channels expected;
    } cases[] = {
        {"ab", ab},
        {"AB", ab},
        {" ab\t", ab},
        {"\xE3\x80\x80"
         "ab",
         ab},  // U+3000 IDEOGRAPHIC SPACE is white space
        {"", everything},
        {"   ", everything},
        {"x", {"#Linux", "#xAB", "#hex"}},
        {"pe", {"#Linux"}},
        {"12", {"#hex"}},  // 0x03 takes its digits, 0x04 keeps its own
        {"zz", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channels_found(entries, c.query), c.expected) << c.query;
    }
}

TEST(ChannelListSearch, TopicsAreSearchedWithoutFormattingCodes) {
    // The name "#z" contains none of these queries, so only the topic can decide. A colour takes
    // at most two digits, a comma and two more: after 0x03, "1,234" leaves "4", which is why "23"
    // is not found.
    const struct {
        std::string topic;
        std::string query;
        bool found;
    } cases[] = {
        {"a\x02"
         "b",
         "ab", true},
        {"a\x0F"
         "b",
         "ab", true},
        {"a\x11"
         "b",
         "ab", true},
        {"a\x16"
         "b",
         "ab", true},
        {"a\x1D"
         "b",
         "ab", true},
        {"a\x1E"
         "b",
         "ab", true},
        {"a\x1F"
         "b",
         "ab", true},
        {"\x03"
         "12,04ab",
         "12", false},
        {"\x03"
         "123",
         "3", true},
        {"\x03"
         "1,234",
         "4", true},
        {"\x03"
         "1,234",
         "23", false},
        {"\x03"
         ",5ab",
         ",5", true},  // no digit after 0x03: the comma stays
        {"\x03"
         "12,",
         ",", true},  // no digit after the comma: it stays
        {"\x04"
         "FF00FF,00FF00",
         "ff", true},  // hexadecimal colours are left as text
        {"a\x01"
         "b",
         "ab", false},  // other control characters stay
    };
    for (const auto& c : cases) {
        const Channels expected = c.found ? Channels{"#z"} : Channels{};
        EXPECT_EQ(channels_found({{"#z", 1, c.topic}}, c.query), expected) << c.topic;
    }
}

// Names are compared as sent, not lower-cased: "B" is 0x42 and "a" is 0x61, so "#B" comes before
// "#a". "#c" leads on users alone.
TEST(ChannelListSearch, EqualUserCountsFallBackToChannelBytes) {
    const std::vector<ChannelListEntry> entries = {
        {"#b", 5, ""}, {"#a", 5, ""}, {"#B", 5, ""}, {"#c", 6, ""}};
    EXPECT_EQ(channels_found(entries, ""), (Channels{"#c", "#B", "#a", "#b"}));
}

TEST(ChannelListSearch, LongerQueriesRankBySubsequenceMatch) {
    // In most ranking cases the worse match has far more users, so an order that fell back to
    // users too early would fail.
    const struct {
        std::string name;
        std::vector<ChannelListEntry> entries;
        std::string query;
        Channels expected;
    } cases[] = {
        {"exact before contains", {{"#xabc", 100, ""}, {"#abc", 1, ""}}, "abc", {"#abc", "#xabc"}},
        {"prefix before scattered",
         {{"#axbxc", 100, ""}, {"#abcd", 1, ""}},
         "abc",
         {"#abcd", "#axbxc"}},
        {"prefix before contains",
         {{"#xabc", 100, ""}, {"#abcx", 1, ""}},
         "abc",
         {"#abcx", "#xabc"}},
        {"a leading channel type in the query is compared",
         {{"ab", 100, ""}, {"#abx", 50, ""}, {"#ab", 1, ""}},
         "#ab",
         {"#ab", "#abx"}},
        {"every leading channel type is skipped",
         {{"#&abc", 1, ""}, {"#xabc", 100, ""}},
         "abc",
         {"#&abc", "#xabc"}},
        {"earlier completion first",
         {{"#a_b_c", 100, ""}, {"#abxc", 1, ""}},
         "abc",
         {"#abxc", "#a_b_c"}},
        {"positions count bytes",
         {{"#\xC3\xA9\xC3\xA9"
           "a_b_c",
           100, ""},
          {"#xyza_b_c", 1, ""}},
         "abc",
         {"#xyza_b_c",
          "#\xC3\xA9\xC3\xA9"
          "a_b_c"}},
        {"topic contains beats scattered name",
         {{"#cxaxt", 100, ""}, {"#zzz", 1, "all about cats"}},
         "cat",
         {"#zzz", "#cxaxt"}},
        {"the nearer of name and topic",
         {{"#q_r_s", 100, ""}, {"#q__r__s", 1, "qr.s"}},
         "qrs",
         {"#q__r__s", "#q_r_s"}},
        {"equal scores by users", {{"#xabc", 1, ""}, {"#yabc", 2, ""}}, "abc", {"#yabc", "#xabc"}},
        {"no subsequence, no match", {{"#cba", 1, "c b a"}}, "abc", {}},
        {"full Unicode lower-casing",
         {{"#\xC4\xB0STANBUL", 1, ""}, {"#istanbul", 2, ""}},
         "\xC4\xB0ST",  // U+0130 lowers to "i" and U+0307
         {"#\xC4\xB0STANBUL"}},
        {"two characters in four bytes filter by substring",
         {{"#\xC3\xA4x\xC3\xB6", 1, ""}, {"#\xC3\xA4\xC3\xB6", 1, ""}},
         "\xC3\x84\xC3\x96",
         {"#\xC3\xA4\xC3\xB6"}},
    };
    // Some positions, traced: "#abxc" completes "abc" at byte 4 and "#a_b_c" at 5. With two-byte
    // letters "#ééa_b_c" completes at byte 9, after 8 for "#xyza_b_c"; counted in characters it
    // would be 7 and win. For "qrs" the topic "qr.s" completes at 3, ahead of its own name at 7
    // and the other name at 5.
    for (const auto& c : cases) {
        EXPECT_EQ(channels_found(c.entries, c.query), c.expected) << c.name;
    }
}

// A name is exact only after its leading types are removed. With "!" as the type, "!abc" becomes
// "abc" and wins despite fewer users, while "#abc" keeps its "#" and merely contains the query.
TEST(ChannelListSearch, ChannelTypesDecideWhatIsSkippedBeforeRanking) {
    const std::vector<ChannelListEntry> entries = {{"#abc", 2, ""}, {"!abc", 1, ""}};
    const struct {
        std::string types;
        Channels expected;
    } cases[] = {
        {"#&", {"#abc", "!abc"}},
        {"!", {"!abc", "#abc"}},
        {"#!", {"#abc", "!abc"}},  // both exact: more users first
        {"", {"#abc", "!abc"}},    // neither exact
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channels_found(entries, "abc", c.types), c.expected) << c.types;
    }
    // Without types nothing is removed, so "abcd" is a prefix match and "!abc" is not.
    EXPECT_EQ(channels_found({{"!abc", 1, ""}, {"abcd", 2, ""}}, "abc", ""),
              (Channels{"abcd", "!abc"}));
}

TEST(ChannelListSearch, LimitKeepsTheBestAndEqualEntriesKeepTheirOrder) {
    std::vector<ChannelListEntry> many;
    for (std::uint32_t i = 0; i < 200; ++i) {
        many.push_back({"#c" + std::to_string(i), i, ""});
    }
    const auto found = channels_found(many, "", "#&", 150);
    ASSERT_EQ(found.size(), 150u);
    // Users run from 0 to 199, so the best 150 are 199 down to 50.
    EXPECT_EQ(found.front(), "#c199");
    EXPECT_EQ(found.back(), "#c50");
    // A limit of zero must return before the search looks at the top of an empty heap.
    EXPECT_TRUE(channels_found(many, "", "#&", 0).empty());

    // Same name and same users: only input order can separate these two, and only the topic shows
    // which is which.
    const std::vector<ChannelListEntry> twins = {{"#dup", 1, "first"}, {"#dup", 1, "second"}};
    // The first two queries take the substring path, the third the ranked one.
    for (const std::string query : {"", "du", "dup"}) {
        const auto kept = search(twins, query, "#&", 150);
        ASSERT_EQ(kept.size(), 2u) << query;
        EXPECT_EQ(kept[0].topic, "first") << query;
        // With room for one, the later twin must not displace the earlier, whichever topic it
        // carries.
        const auto reversed = search({twins[1], twins[0]}, query, "#&", 1);
        ASSERT_EQ(reversed.size(), 1u) << query;
        EXPECT_EQ(reversed[0].topic, "second") << query;
    }
}

TEST(ChannelListSearch, EveryLimitKeepsTheHeadOfTheWholeOrder) {
    // Arrival order differs from the result, and users, names and whole
    // entries tie, so each cut must keep the best and break ties the same way.
    const std::vector<ChannelListEntry> busiest = {
        {"#b", 5, "one"}, {"#a", 5, ""},         {"#dup", 7, "first"},
        {"#c", 9, ""},    {"#dup", 7, "second"}, {"#a", 5, "again"},
    };
    const std::vector<ChannelListEntry> ranked = {
        {"#xabc", 3, ""},  {"#abc", 1, ""},      {"#abcd", 2, ""},
        {"#axbxc", 9, ""}, {"#abcd", 2, "twin"}, {"#zz", 100, "abc"},
    };
    const struct {
        const std::vector<ChannelListEntry>& entries;
        std::string query;
        // An empty topic still leaves the joining space, hence "#c " below.
        std::vector<std::string> whole;  // channel and topic, best first
    } cases[] = {
        {busiest, "", {"#c ", "#dup first", "#dup second", "#a ", "#a again", "#b one"}},
        {busiest, "a", {"#a ", "#a again"}},
        {ranked, "abc", {"#abc ", "#abcd ", "#abcd twin", "#zz abc", "#xabc ", "#axbxc "}},
    };
    for (const auto& c : cases) {
        // The limits fall below, at and above the six entries of each table, and do the same for
        // the two matches of "a".
        for (const std::size_t limit : {0, 1, 2, 3, 5, 6, 7, 150}) {
            std::vector<std::string> found;
            for (const auto& entry : search(c.entries, c.query, "#&", limit)) {
                found.push_back(entry.channel + " " + entry.topic);
            }
            const auto head =
                c.whole.begin() + static_cast<std::ptrdiff_t>(std::min(limit, c.whole.size()));
            EXPECT_EQ(found, std::vector<std::string>(c.whole.begin(), head))
                << c.query << " limit " << limit;
        }
    }
}

TEST(ChannelListSearch, EntriesAreFoldedOnceAsTheyArrive) {
    struct Case {
        ChannelListEntry entry;
        std::string name;
        std::string topic;
    };
    // The cases cover neither text folded, both, and each one alone. The topic of "#ÉCOLE" is
    // nothing but formatting: its folded form is empty yet differs from what was sent, so the
    // empty text must be returned and not the original.
    const Case cases[] = {
        {{"#plain", 1, "plain words"}, "#plain", "plain words"},
        {{"#Café", 2,
          "\x02"
          "Big\x02 NEWS"},
         "#café",
         "big news"},
        {{"#ÉCOLE", 3,
          "\x03"
          "04,12\x0F"},
         "#école",
         ""},
        {{"", 4, ""}, "", ""},
        {{"#Mixed", 5, "lower"}, "#mixed", "lower"},
        {{"#low", 6, "UP"}, "#low", "up"},
    };
    for (const auto& c : cases) {
        const ListedChannel listed(c.entry);
        EXPECT_EQ(listed.entry(), c.entry);
        EXPECT_EQ(listed.folded_name(), c.name) << c.entry.channel;
        EXPECT_EQ(listed.folded_topic(), c.topic) << c.entry.topic;
    }
}

// The match is found in the stripped, lower-cased topic, but the result must carry the capitals
// and formatting codes that were sent.
TEST(ChannelListSearch, ReturnsEntriesAsSent) {
    const ChannelListEntry entry{"#Vorn", 42, "\x02Welcome\x02 to vorn"};
    const auto found = search({entry}, "welcome", "#&", 150);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], entry);
}

}  // namespace
}  // namespace vorn
