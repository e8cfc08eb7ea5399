// Removing saved servers on a real profile file: archiving and purging with
// their networks, the clean-up rows, the conversation documents, deleting an
// archived server's history, and all-or-nothing failures.
#include "core/profile/servers/server_removal.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/profile/servers/removed_servers.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/settings/cleared_marks.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::kTestNowSeconds;
using test::TestProfile;

// Success maps to an empty string, so a call that wrongly goes through fails the comparison
// against the expected sentence instead of reading an error that is not there.
std::string removal_refusal(const Result<void, ProfileError>& result) {
    return result ? std::string() : result.error().display_text();
}

// The id is spliced in as SQL text, so it has to be a plain number. The inserts name no columns
// and therefore depend on the column order of both tables.
std::string fixture_rows(const std::string& id) {
    std::string sql("INSERT INTO drafts VALUES (");
    sql.append(id).append(", '#a', 'draft'); INSERT INTO ignores VALUES (");
    sql.append(id).append(", 'troll', '');");
    return sql;
}

// Server 1 is a bouncer with live networks 4 and 5 and network 6, dropped
// earlier; server 2 stands alone. Each has a line, a draft, an ignore entry
// and entries in both conversation documents.
class ServerRemovalTest : public ::testing::Test {
protected:
    // The networks go in through raw SQL because the tests need fixed ids, parents and removed
    // flags. Network 6 starts with removed=1 and a clean-up row whose pending flag is already 0,
    // which sets it apart from 4 and 5 in the later assertions.
    void SetUp() override {
        m_profile.add_server(1, "bnc");
        m_profile.add_server(2, "other");
        m_profile.sql(
            "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, removed, "
            "parent_id, netid) VALUES (4, 'n4', '', 1, 'me', 1, 1, 0, 1, 'a'), (5, 'n5', '', 1, "
            "'me', 1, 1, 0, 1, 'b'), (6, 'n6', '', 1, 'me', 1, 1, 1, 1, 'c'); INSERT INTO "
            "removed_servers VALUES (6, 0);");
        std::string closed = "{";
        std::string names = "{";
        // Id 1 must stay first in this list: it is the one entry written without a leading comma.
        // After ids 1 and 2, closed reads {"1":["#a"],"2":["#a"] and the final brace is added in
        // the INSERT below.
        for (const int id : {1, 2, 4, 5, 6}) {
            const std::string number = std::to_string(id);
            m_profile.add_line(id, "#a", "x", "hi", kTestNowSeconds);
            m_profile.sql(fixture_rows(number));
            // Appending keeps g++ 12's -Wrestrict quiet in optimised builds.
            closed.append(id == 1 ? "\"" : ",\"").append(number).append("\":[\"#a\"]");
            names.append(id == 1 ? "\"" : ",\"").append(number).append("\":{\"#a\":\"#A\"}");
        }
        m_profile.sql("INSERT INTO settings VALUES ('closed_buffers', '" + closed +
                      "}'), ('buffer_names', '" + names + "}');");
        // Runs after the five lines are stored; the purge test later expects this mark to read 5.
        ASSERT_TRUE(store_mentions_cleared(m_store));
    }

    // Joins the distinct server ids that still have rows in the table, ascending, as in "1,2,4"; a
    // table without rows gives an empty string.
    std::string per_server(const std::string& table) {
        std::string ids;
        for (const auto& row :
             m_profile.rows("SELECT DISTINCT server_id FROM " + table + " ORDER BY server_id")) {
            ids += (ids.empty() ? "" : ",") + row;
        }
        return ids;
    }

    std::string document(const std::string& key) {
        return m_profile.one("SELECT value FROM settings WHERE name='" + key + "'");
    }

    // Snapshot for the all-or-nothing checks. Each row carries its table's name so that equal rows
    // of different tables stay distinct. A table missing from this list could change without any
    // of these tests noticing.
    std::vector<std::string> everything() {
        std::vector<std::string> rows;
        for (const std::string table :
             {"servers", "messages", "drafts", "ignores", "removed_servers", "settings"}) {
            for (const auto& row : m_profile.rows("SELECT * FROM " + table + " ORDER BY 1, 2")) {
                rows.push_back(table + ": " + row);
            }
        }
        return rows;
    }

    TestProfile m_profile;
    // Must be declared after m_profile, since members are initialised in declaration order and
    // this reference is taken from it.
    ProfileStore& m_store = m_profile.store();
};

TEST_F(ServerRemovalTest, RefusalsChangeNothing) {
    const auto before = everything();
    struct Case {
        std::string label;
        std::function<Result<void, ProfileError>()> call;
        std::string sentence;
    };
    // The first case pins the order of checks: id 99 does not exist, yet the answer is the
    // confirmation sentence because that test comes before any query. Network 4 is live but has a
    // parent, so the top-level condition rejects it.
    const Case cases[] = {
        {"unconfirmed, unknown id", [&] { return remove_saved_server(m_store, 99, true, false); },
         "Confirm before removing this server."},
        {"unconfirmed", [&] { return remove_saved_server(m_store, 2, false, false); },
         "Confirm before removing this server."},
        {"a network", [&] { return remove_saved_server(m_store, 4, false, true); },
         "Server not found."},
        {"archived", [&] { return remove_saved_server(m_store, 6, true, true); },
         "Server not found."},
        {"history unconfirmed", [&] { return delete_server_history(m_store, 6, false); },
         "Confirm before deleting this server's history."},
        {"history of a live server", [&] { return delete_server_history(m_store, 2, true); },
         "Server not found."},
        {"history of a live network", [&] { return delete_server_history(m_store, 4, true); },
         "Server not found."},
        {"history of an unknown id", [&] { return delete_server_history(m_store, 99, true); },
         "Server not found."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removal_refusal(c.call()), c.sentence) << c.label;
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(ServerRemovalTest, KeepingHistoryArchivesTheServerAndItsNetworks) {
    // The clean-up rows have to be written before the UPDATE. Their query picks networks with
    // removed=0, so after archiving it would find neither 4 nor 5, and their secrets would never
    // be listed.
    ASSERT_TRUE(remove_saved_server(m_store, 1, true, true));
    EXPECT_EQ(m_profile.rows("SELECT id, removed FROM servers ORDER BY id"),
              (std::vector<std::string>{"1|1", "2|0", "4|1", "5|1", "6|1"}));
    // The secrets of the bouncer and of its live networks are pending;
    // network 6, archived before, keeps its one row.
    EXPECT_EQ(m_profile.rows("SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"1|1", "4|1", "5|1", "6|0"}));
    auto pending = pending_credential_cleanups(m_store);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (std::vector<std::int64_t>{1, 4, 5}));
    // History, drafts, ignores and conversation documents all stay.
    EXPECT_EQ(per_server("messages"), "1,2,4,5,6");
    EXPECT_EQ(per_server("drafts"), "1,2,4,5,6");
    EXPECT_EQ(per_server("ignores"), "1,2,4,5,6");
    EXPECT_EQ(document("closed_buffers"),
              R"({"1":["#a"],"2":["#a"],"4":["#a"],"5":["#a"],"6":["#a"]})");

    // Deleting the archived server's history later purges the whole tree but
    // keeps every id reserved.
    ASSERT_TRUE(delete_server_history(m_store, 1, true));
    // Network 6 goes too, although it was dropped earlier: the purge collects networks by
    // parent_id alone, whatever their removed flag.
    EXPECT_EQ(m_profile.rows("SELECT id FROM servers"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(per_server("messages"), "2");
    EXPECT_EQ(document("closed_buffers"), R"({"2":["#a"]})");
    EXPECT_EQ(document("buffer_names"), R"({"2":{"#a":"#A"}})");
    EXPECT_EQ(m_profile.rows("SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"1|1", "4|1", "5|1", "6|0"}));
    // Only server 2 is left in the table, yet the new id lies past 6, the highest reserved one.
    // Reusing 4, for instance, would tie a new server to secrets still waiting for deletion.
    auto next = insert_server(m_store, NewServer{"n", "h", 1, "me", true, false});
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7);
}

TEST_F(ServerRemovalTest, RemovingWithoutHistoryPurgesTheTree) {
    ASSERT_TRUE(remove_saved_server(m_store, 1, false, true));
    EXPECT_EQ(m_profile.rows("SELECT id FROM servers"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(per_server("messages"), "2");
    EXPECT_EQ(per_server("drafts"), "2");
    EXPECT_EQ(per_server("ignores"), "2");
    EXPECT_EQ(document("closed_buffers"), R"({"2":["#a"]})");
    EXPECT_EQ(document("buffer_names"), R"({"2":{"#a":"#A"}})");
    EXPECT_EQ(m_profile.rows("SELECT * FROM removed_servers ORDER BY id"),
              (std::vector<std::string>{"1|1", "4|1", "5|1", "6|0"}));
    // The feeds' marks are not per server and stay.
    auto mark = read_cleared_mark(m_store, "mentions_cleared");
    ASSERT_TRUE(mark);
    EXPECT_EQ(*mark, 5);

    // The document held an entry for 2, so it is written back as an empty object; the settings row
    // itself remains.
    ASSERT_TRUE(remove_saved_server(m_store, 2, false, true));
    EXPECT_EQ(document("closed_buffers"), "{}");
    EXPECT_EQ(m_profile.one("SELECT count(*) FROM servers"), "0");
}

TEST_F(ServerRemovalTest, PurgeWritesDocumentsOnlyWhenTheyHeldTheServer) {
    // The space after the colon is the marker: saving writes compact JSON, so a needless rewrite
    // would remove it. Server 8 has no entry in either document, so nothing is erased and nothing
    // saved. The removal succeeding also shows that text which is not JSON in buffer_names does
    // not block it.
    m_profile.sql(
        "UPDATE settings SET value='{\"2\": [\"#a\"]}' WHERE name='closed_buffers'; "
        "UPDATE settings SET value='not json' WHERE name='buffer_names';");
    m_profile.add_server(8, "bare");
    ASSERT_TRUE(remove_saved_server(m_store, 8, false, true));
    EXPECT_EQ(document("closed_buffers"), R"({"2": ["#a"]})");
    EXPECT_EQ(document("buffer_names"), "not json");
}

TEST_F(ServerRemovalTest, AFailureHalfWayRollsEverythingBack) {
    // Deleting network 5's row fails after its lines, and network 4, are gone.
    m_profile.sql(
        "CREATE TRIGGER refuse_five BEFORE DELETE ON servers WHEN old.id=5 BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END;");
    const auto before = everything();
    // By the time the trigger fires, the clean-up rows for 1, 4 and 5 have been inserted as well,
    // so the equal snapshots prove that those are rolled back along with the deletions.
    const auto removed = remove_saved_server(m_store, 1, false, true);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, ProfileError::Kind::Database);
    EXPECT_EQ(everything(), before);

    // Archiving only updates rows, so the DELETE trigger stays silent. That gives the second half
    // an archived tree on which deleting the history fails at network 5 in turn.
    ASSERT_TRUE(remove_saved_server(m_store, 1, true, true));
    const auto archived = everything();
    EXPECT_FALSE(delete_server_history(m_store, 1, true));
    EXPECT_EQ(everything(), archived);
}

}  // namespace
}  // namespace vorn
