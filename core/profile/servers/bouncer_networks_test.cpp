// Bouncer networks on a real profile file: listings, single changes and
// removals, the cap, archiving with reserved ids, and the display texts.
#include "core/profile/servers/bouncer_networks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/profile/servers/removed_servers.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn {
namespace {

using test::query_one;
using test::query_rows;
using test::TempFolder;

// Runs the network functions against a profile file in a temporary folder and compares the rows
// they leave with literal text. The fixture seeds server rows 1 to 3, so the first network a
// listing creates is row 4, and the expected ids rely on rows being numbered in list order.
// Changes go through the open store, while the query helpers read the same file by its path. The
// display text cases need no profile.
BouncerNetwork network(std::string netid, std::map<std::string, std::string> attributes = {}) {
    return BouncerNetwork{std::move(netid), std::move(attributes)};
}

// Appending keeps g++ 12's -Wrestrict quiet in optimised builds.
std::string numbered(std::string_view stem, int number) {
    // numbered("n", 11) gives "n11", the spelling seed_networks() builds in SQL with 'n' || i, so
    // a listing made here matches the seeded rows.
    std::string name(stem);
    name.append(std::to_string(number));
    return name;
}

class BouncerNetworksTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can dereference m_store
    // without checking it.
    void SetUp() override {
        auto opened = ProfileStore::open(m_path);
        ASSERT_TRUE(opened) << opened.error().debug_text();
        m_store.emplace(std::move(opened).value());
        // 1: the bouncer; 2: a plain server; 3: archived.
        ASSERT_TRUE(m_store->execute(
            "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, removed) "
            "VALUES (1, 'bnc', 'bnc.example', 6697, 'me', 1, 0, 0), (2, 'plain', 'irc.example', "
            "6667, 'you', 0, 0, 0), (3, 'old', 'old.example', 6697, 'me', 1, 0, 1)"));
    }

    // Rows come back as text joined with "|", in id order rather than list order. An empty host
    // leaves a trailing bar, as in "4|a|a|".
    std::vector<std::string> live_networks(std::int64_t bouncer = 1) {
        return query_rows(m_path, "SELECT id, netid, name, host FROM servers WHERE parent_id=" +
                                      std::to_string(bouncer) + " AND removed=0 ORDER BY id");
    }

    // The condition is pasted into the SQL as it stands, and the count comes back as text, hence
    // comparisons with "1000" and not 1000.
    std::string count(const std::string& where) {
        return query_one(m_path, "SELECT count(*) FROM servers WHERE " + where);
    }

    // Adds `n` live networks "n1".."nN" to the bouncer directly.
    void seed_networks(int n) {
        // Writes past the upsert and therefore past its cap. Ids start at 101, clear of the seeded
        // servers. The recursion emits its first row before testing the limit, so n must be at
        // least 1.
        ASSERT_TRUE(m_store->execute(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
            std::to_string(n) +
            ") INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, parent_id, "
            "netid) SELECT 100 + i, 'n' || i, '', 6697, 'me', 1, 1, 1, 'n' || i FROM k"));
    }

    // The order of these members matters: m_path is built from m_folder, and destruction in
    // reverse order closes the store before the folder goes.
    TempFolder m_folder;
    std::filesystem::path m_path = m_folder / "profile.db";
    std::optional<ProfileStore> m_store;
};

TEST(CleanNetworkAttributeTest, StripsCutsTrimsAndFallsBack) {
    const std::string zero_width = "\u200B";
    struct Case {
        std::string name;
        std::string fallback;
        std::optional<std::string> value;
        std::string expected;
    };
    // The bytes C2 85 are U+0085, a control character outside ASCII. The case of only spaces and
    // zero-width characters fixes the order of steps: stripping first leaves three spaces, which
    // trim to nothing, whereas trimming first would leave a single space and miss the fallback.
    const Case cases[] = {
        {"plain value", "id", "Libera", "Libera"},
        {"trimmed after stripping", "id", " \tOFTC\u200B ", "OFTC"},
        {"controls dropped", "id", "Ne\x01t\x7Fwork\xC2\x85", "Network"},
        {"only spaces and zero-width", "net-7", "  " + zero_width + " " + zero_width, "net-7"},
        {"absent value", "net-7", std::nullopt, "net-7"},
        {"empty value", "net-7", "", "net-7"},
        {"fallback stripped, not trimmed", " id\u200B ", std::nullopt, " id "},
        {"cut to 200 characters", "id", std::string(300, 'x'), std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        // The view borrows from the case's own string, and an absent value stays distinct from an
        // empty one.
        std::optional<std::string_view> value;
        if (c.value) {
            value = *c.value;
        }
        EXPECT_EQ(clean_network_attribute(c.fallback, value), c.expected) << c.name;
    }
    // The cut counts characters, not bytes.
    std::string accented;
    // Each of these characters takes two bytes in UTF-8, so the text is 600 bytes long and a cut
    // to 200 characters keeps 400 of them. A cut by bytes would keep only 100 characters.
    for (int i = 0; i < 300; ++i) {
        accented += "\u00E9";
    }
    EXPECT_EQ(clean_network_attribute("id", accented), accented.substr(0, 400));
}

TEST_F(BouncerNetworksTest, ListingCreatesRowsFromTheBouncer) {
    const std::vector<BouncerNetwork> listing = {
        network("a", {{"name", "Libera"}, {"host", "irc.libera.example"}}),
        network("b", {{"name", " \u200B "}}),
        network("c", {{"name", std::string(300, 'y')}}),
    };
    // Network b's name cleans to nothing, so its netid stands in, and a missing host is stored as
    // empty text.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, listing));
    EXPECT_EQ(live_networks(), (std::vector<std::string>{
                                   "4|a|Libera|irc.libera.example",
                                   "5|b|b|",
                                   "6|c|" + std::string(200, 'y') + "|",
                               }));
    // Port, nickname and TLS match the bouncer's row, but autoconnect does not: it is 1 here
    // although the bouncer has 0.
    EXPECT_EQ(query_one(m_path,
                        "SELECT port, nickname, tls, autoconnect, removed, client_cert_path, "
                        "casemapping, details FROM servers WHERE id=4"),
              "6697|me|1|1|0|NULL|rfc1459|{}");
}

TEST_F(BouncerNetworksTest, ChangesFollowNameAndHostOnly) {
    ASSERT_TRUE(upsert_bouncer_network_in_transaction(*m_store, 1, network("a")));
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"4|a|a|"}));

    // A later host fills the empty one; a report without "name" keeps the name.
    ASSERT_TRUE(
        upsert_bouncer_network_in_transaction(*m_store, 1, network("a", {{"host", "h.example"}})));
    ASSERT_TRUE(
        upsert_bouncer_network_in_transaction(*m_store, 1, network("a", {{"name", "Named"}})));
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"4|a|Named|h.example"}));

    // The bouncer's later edits are not copied into the network row.
    ASSERT_TRUE(m_store->execute("UPDATE servers SET port=7000, nickname='other' WHERE id=1"));
    // An upsert of an existing network must not take port 7000 or the new nickname; they are
    // copied only when the row is created.
    ASSERT_TRUE(upsert_bouncer_network_in_transaction(*m_store, 1, network("a")));
    EXPECT_EQ(query_one(m_path, "SELECT port, nickname FROM servers WHERE id=4"), "6697|me");
}

TEST_F(BouncerNetworksTest, OmittedNetworksAreArchivedWithReservedIds) {
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("b")}));
    // Leaving a out of a complete listing is what archives it; b is matched by netid and keeps row
    // 5.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("b")}));
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"5|b|b|"}));
    EXPECT_EQ(query_one(m_path, "SELECT removed FROM servers WHERE id=4"), "1");
    EXPECT_EQ(query_rows(m_path, "SELECT * FROM removed_servers"),
              (std::vector<std::string>{"4|0"}));

    // Announced again: a new row with a new id; the archived one stays.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("b")}));
    // Network a comes first in the listing but last here, because b kept id 5 and a's new row got
    // 6.
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"5|b|b|", "6|a|a|"}));

    // An empty listing archives every live network.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, {}));
    EXPECT_TRUE(live_networks().empty());
    EXPECT_EQ(query_rows(m_path, "SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"4|0", "5|0", "6|0"}));
    // Archived networks get a removed_servers row with 0 in its second column, and such rows must
    // not show up as credentials still to be cleaned up.
    auto pending = pending_credential_cleanups(*m_store);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->empty());
}

TEST_F(BouncerNetworksTest, NotALiveBouncerChangesNothing) {
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a")}));
    // Three ways not to be a live bouncer: 3 is archived, 4 is itself a network, and 99 does not
    // exist. The calls still report success, so only the rows can show that nothing happened.
    for (const std::int64_t id : {3, 4, 99}) {
        EXPECT_TRUE(sync_bouncer_networks(*m_store, id, std::vector{network("x")})) << id;
        EXPECT_TRUE(sync_bouncer_networks(*m_store, id, {})) << id;
        EXPECT_TRUE(upsert_bouncer_network_in_transaction(*m_store, id, network("x"))) << id;
    }
    EXPECT_EQ(count("netid='x'"), "0");
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"4|a|a|"}));

    // Only a direct upsert can meet a missing bouncer.
    const auto direct = upsert_bouncer_network(*m_store, 3, network("x"));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), ProfileError::invalid("Server not found."));
}

TEST_F(BouncerNetworksTest, CapCountsLiveNetworksBeforeRemovals) {
    seed_networks(999);
    ASSERT_TRUE(upsert_bouncer_network_in_transaction(*m_store, 1, network("extra")));
    EXPECT_EQ(count("parent_id=1 AND removed=0"), "1000");
    // Going over the cap is not an error: the call succeeds and the network is simply not stored.
    ASSERT_TRUE(upsert_bouncer_network_in_transaction(*m_store, 1, network("one-too-many")));
    EXPECT_EQ(count("netid='one-too-many'"), "0");

    // Ten replaced by ten new ones: the new ones meet the cap, the old ones go.
    std::vector<BouncerNetwork> listing;
    for (int i = 11; i <= 999; ++i) {
        listing.push_back(network(numbered("n", i)));
    }
    listing.push_back(network("extra"));
    for (int i = 1; i <= 10; ++i) {
        listing.push_back(network(numbered("new", i)));
    }
    // The listing holds 989 seeded networks, "extra" and ten new ones. With 1000 rows live, the
    // new ones are turned away first; then n1 to n10 are archived, leaving 990.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, listing));
    EXPECT_EQ(count("parent_id=1 AND removed=0"), "990");
    EXPECT_EQ(count("netid LIKE 'new%'"), "0");
    // The same listing now finds room for ten, so a replacement at the cap takes two syncs.
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, listing));
    EXPECT_EQ(count("parent_id=1 AND removed=0"), "1000");
    EXPECT_EQ(count("netid LIKE 'new%' AND removed=0"), "10");
}

TEST_F(BouncerNetworksTest, FailedSyncChangesNothing) {
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("b")}));
    // A clean-up row that already holds b's id makes archiving b fail after
    // the upserts ran.
    ASSERT_TRUE(m_store->execute("INSERT INTO removed_servers VALUES (5, 0)"));
    const auto before = query_rows(m_path, "SELECT * FROM servers ORDER BY id");
    // Network c is inserted before archiving b fails on the id already taken, so an unchanged
    // table shows that the insert was rolled back as well.
    EXPECT_FALSE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("c")}));
    EXPECT_EQ(query_rows(m_path, "SELECT * FROM servers ORDER BY id"), before);
}

TEST_F(BouncerNetworksTest, RemovalArchivesOneNetwork) {
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("b")}));
    ASSERT_TRUE(remove_bouncer_network(*m_store, 1, "a"));
    EXPECT_EQ(live_networks(), (std::vector<std::string>{"5|b|b|"}));
    EXPECT_EQ(query_rows(m_path, "SELECT * FROM removed_servers"),
              (std::vector<std::string>{"4|0"}));

    // Unknown, already archived, or of another bouncer: nothing changes.
    const auto before = query_rows(m_path, "SELECT * FROM servers ORDER BY id");
    EXPECT_TRUE(remove_bouncer_network(*m_store, 1, "a"));
    EXPECT_TRUE(remove_bouncer_network(*m_store, 1, "zzz"));
    // Network b is live, but under bouncer 1. A removal has to match the parent as well as the
    // netid, since netids are unique only within a bouncer.
    EXPECT_TRUE(remove_bouncer_network(*m_store, 2, "b"));
    EXPECT_EQ(query_rows(m_path, "SELECT * FROM servers ORDER BY id"), before);
}

TEST_F(BouncerNetworksTest, AutoconnectOnlyForLiveNetworks) {
    ASSERT_TRUE(sync_bouncer_networks(*m_store, 1, std::vector{network("a"), network("b")}));
    ASSERT_TRUE(remove_bouncer_network(*m_store, 1, "b"));
    // A network starts with autoconnect at 1, so switching off and then on makes both calls change
    // the stored value.
    ASSERT_TRUE(set_network_autoconnect(*m_store, 4, false));
    EXPECT_EQ(query_one(m_path, "SELECT autoconnect FROM servers WHERE id=4"), "0");
    ASSERT_TRUE(set_network_autoconnect(*m_store, 4, true));
    EXPECT_EQ(query_one(m_path, "SELECT autoconnect FROM servers WHERE id=4"), "1");
    // In order: the bouncer, a plain server, the archived network b and an unknown id. Unlike a
    // removal, a miss here is an error.
    for (const std::int64_t id : {1, 2, 5, 99}) {
        const auto refused = set_network_autoconnect(*m_store, id, false);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), ProfileError::invalid("Network not found.")) << id;
    }
    EXPECT_EQ(query_one(m_path, "SELECT autoconnect FROM servers WHERE id=1"), "0");
}

}  // namespace
}  // namespace vorn
