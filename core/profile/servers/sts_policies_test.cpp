// STS policies on a real profile file: host case, expiry, saturation and the
// stored document.
#include "core/profile/servers/sts_policies.hpp"

#include <gtest/gtest.h>

#include "core/json/document.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// The store tests run the policy calls on a fresh profile and compare both the answers and the raw
// text left under `sts`. The text matters because a lookup hides an expired entry that is still
// stored. Times are passed in as plain numbers, so expiry is checked to the millisecond without
// waiting.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A failed lookup also comes back as nullopt, so the expectation fails the test before an error
// can pass for an absent policy.
std::optional<std::uint16_t> lookup(TestProfile& profile, std::string_view host, std::int64_t now) {
    auto port = lookup_sts_policy(profile.store(), host, now);
    EXPECT_TRUE(port) << host;
    return port ? *port : std::nullopt;
}

TEST(StsPolicies, HostsMatchInAnyAsciiCaseUntilTheirEnd) {
    TestProfile profile;
    EXPECT_EQ(lookup(profile, "irc.example", 0), std::nullopt);
    // The end is 1000 + 10 * 1000 = 11000. Folding touches ASCII letters alone: R and G become
    // lower case while Ö keeps its bytes.
    ASSERT_TRUE(record_sts_policy(profile.store(), "IRC.Example.ÖRG", 6697, 10, 1000));
    EXPECT_EQ(profile.stored("sts"), R"({"irc.example.Örg":{"port":6697,"expires_at":11000}})");
    // 10999 is the last millisecond in force; the end itself, 11000, is excluded.
    EXPECT_EQ(lookup(profile, "irc.EXAMPLE.Örg", 10999), 6697);
    EXPECT_EQ(lookup(profile, "irc.example.Örg", 11000), std::nullopt);
    // The time is within the term, but ö and Ö differ in bytes, so this is another host.
    EXPECT_EQ(lookup(profile, "irc.example.örg", 5000), std::nullopt);
}

TEST(StsPolicies, RecordingDropsExpiredPoliciesAndWithdrawals) {
    TestProfile profile;
    ASSERT_TRUE(record_sts_policy(profile.store(), "old.example", 1, 1, 0));
    ASSERT_TRUE(record_sts_policy(profile.store(), "kept.example", 2, 100, 0));
    ASSERT_TRUE(record_sts_policy(profile.store(), "gone.example", 3, 100, 0));
    // old.example ended at 1000: it stays stored until the next recording.
    EXPECT_EQ(lookup(profile, "old.example", 1000), std::nullopt);
    EXPECT_NE(profile.stored("sts").find("old.example"), std::string::npos);

    // One call removes two entries: old.example because its end is not after 1000, and
    // gone.example because a duration of 0 withdraws it under its folded name.
    ASSERT_TRUE(record_sts_policy(profile.store(), "Gone.Example", 3, 0, 1000));
    EXPECT_EQ(profile.stored("sts"), R"({"kept.example":{"port":2,"expires_at":100000}})");

    // A withdrawal of an unknown host still saves the map.
    ASSERT_TRUE(record_sts_policy(profile.store(), "never.example", 1, 0, 200000));
    // kept.example ended at 100000, so recording at 200000 dropped it as well.
    EXPECT_EQ(profile.stored("sts"), "{}");
}

TEST(StsPolicies, ExpiryTimesSaturate) {
    // 9223372036854775 seconds make 9223372036854775000 ms, 807 below the maximum: a `now` of 807
    // lands exactly on it and 808 would pass it by one. The multiplication and the addition can
    // each overflow, so both have rows.
    const struct {
        std::uint64_t seconds;
        std::int64_t now;
        std::int64_t expected;
    } cases[] = {
        {1, 0, 1000},
        {9223372036854775, 0, 9223372036854775000},
        {9223372036854775, 808, kMax},
        {9223372036854775, 807, kMax},
        {9223372036854776, 0, kMax},
        {std::numeric_limits<std::uint64_t>::max(), 1, kMax},
        {1, kMax - 1000, kMax},
        {1, kMax - 1001, kMax - 1},
    };
    for (const auto& c : cases) {
        TestProfile profile;
        ASSERT_TRUE(record_sts_policy(profile.store(), "h", 6697, c.seconds, c.now));
        const auto map = load_sts_map(profile.store());
        ASSERT_TRUE(map);
        EXPECT_EQ(map->at("h").expires_at, c.expected) << c.seconds << " " << c.now;
    }
}

TEST(StsPolicies, ReadsPoliciesWithBothFieldsOnly) {
    // Unknown fields are skipped and a repeated host keeps its last policy, but a repeated field
    // inside one policy is refused even with an equal value. One bad policy makes the whole map
    // unreadable.
    const struct {
        std::string text;
        std::optional<StsMap> expected;
    } cases[] = {
        {"{}", StsMap{}},
        {R"({"b":[1,2],"a":{"expires_at":4,"port":3,"note":"x"}})",
         StsMap{{"a", {3, 4}}, {"b", {1, 2}}}},
        {R"({"a":[1,2],"a":[5,6]})", StsMap{{"a", {5, 6}}}},
        {R"({"a":{"port":1}})", std::nullopt},
        {R"({"a":[1]})", std::nullopt},
        {R"({"a":[]})", std::nullopt},
        {R"({"a":[1,2,3]})", std::nullopt},
        {R"({"a":{"port":1,"expires_at":2,"port":1}})", std::nullopt},
        {R"({"a":{"port":70000,"expires_at":2}})", std::nullopt},
        {R"({"a":{"port":1,"expires_at":1.5}})", std::nullopt},
        {R"({"a":{"port":1,"expires_at":9223372036854775808}})", std::nullopt},
        {R"({"a":null})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = json::read_document<StsMap>(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST(StsPolicies, AnUnreadableDocumentFailsBothAndIsKept) {
    TestProfile profile;
    profile.put_text("sts", R"({"h":{"port":1}})");
    const auto looked_up = lookup_sts_policy(profile.store(), "h", 0);
    ASSERT_FALSE(looked_up);
    EXPECT_EQ(looked_up.error(),
              ProfileError::invalid("The saved secure-connection policies are unreadable."));
    // Recording loads the whole map first, so a bad entry for `h` also stops a policy for another
    // host.
    const auto recorded = record_sts_policy(profile.store(), "other", 6697, 60, 0);
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error(), looked_up.error());
    EXPECT_EQ(profile.stored("sts"), R"({"h":{"port":1}})");
}

TEST(StsPolicies, CallersCountTimeInMillisecondsFrom1970) {
    using std::chrono::system_clock;
    EXPECT_EQ(sts_time_ms(system_clock::time_point(std::chrono::milliseconds(1234))), 1234);
    // 1.999999 ms is cut to 1, not rounded to 2.
    EXPECT_EQ(sts_time_ms(system_clock::time_point(std::chrono::nanoseconds(1999999))), 1);
    EXPECT_EQ(sts_time_ms(system_clock::time_point(std::chrono::seconds(-5))), 0);
}

}  // namespace
}  // namespace vorn
