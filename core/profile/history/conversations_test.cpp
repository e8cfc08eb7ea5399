// Conversations on a real profile file: existence, the list with closed
// conversations and display spellings, the two documents and the cleared
// marks of the feeds.
#include "core/profile/history/conversations.hpp"

#include <gtest/gtest.h>

#include "core/profile/history/history_settings.hpp"
#include "core/profile/servers/server_removal.hpp"
#include "core/profile/settings/cleared_marks.hpp"
#include "core/profile/settings/conversation_documents.hpp"
#include "core/profile/settings/settings_table.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::kTestNowSeconds;
using test::TestProfile;

// These tests drive the conversation functions against a profile and check both their results and
// the raw text of the settings rows they write. The fixture sets up two servers with different
// casemappings, and its helpers insert lines directly and read a document back as stored. Several
// tests replant a document with different spacing first, so that an unwanted rewrite shows up as
// changed text. The later tests cover unreadable documents, the order in which documents are
// written, and the cleared marks. The listing helper records a test failure on an error and goes
// on with an empty list.
std::vector<std::string> listed(ProfileStore& store, std::int64_t server_id) {
    auto names = list_buffer_names(store, server_id);
    EXPECT_TRUE(names) << names.error().debug_text();
    return names ? *names : std::vector<std::string>{};
}

// Server 1 folds with rfc1459 and server 2 with ascii, so one name can be tried under both rules.
class ConversationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_profile.add_server(1, "one");
        m_profile.add_server(2, "two", "me", "ascii");
    }

    // The name goes into the row as given, without folding, so callers must pass the folded form
    // or lookups will miss it.
    void line(std::int64_t server, const std::string& folded) {
        m_profile.add_line(server, folded, "someone", "hello", kTestNowSeconds);
    }

    // Gives the stored text unparsed, which lets a test see spacing and key order; a key without a
    // row reads as "<no row>".
    std::string document(const std::string& key) {
        return m_profile.one("SELECT value FROM settings WHERE name='" + key + "'");
    }

    TestProfile m_profile;
    // Must stay declared after m_profile, because members are initialised in declaration order and
    // this reference is taken from it.
    ProfileStore& m_store = m_profile.store();
};

TEST_F(ConversationsTest, FoldsUnderTheServersCasemapping) {
    struct Case {
        std::int64_t server;
        std::string name;
        std::string folded;
    };
    // Under rfc1459 the characters []\^ fold to {}|~, while ascii changes letters only, so the
    // same input gives two results.
    const Case cases[] = {
        {1, "#Chan[]^", "#chan{}~"},
        {2, "#Chan[]^", "#chan[]^"},
        {99, "Nick\\", "nick|"},  // unknown server: rfc1459
    };
    for (const auto& c : cases) {
        auto folded = fold_buffer(m_store, c.server, c.name);
        ASSERT_TRUE(folded);
        EXPECT_EQ(*folded, c.folded) << c.name;
    }
}

TEST_F(ConversationsTest, ExistsThroughLinesOrDrafts) {
    line(1, "#lines");
    m_profile.sql("INSERT INTO drafts VALUES (1, 'bob', 'unsent');");
    struct Case {
        std::int64_t server;
        std::string name;
        bool exists;
    };
    // The first two names differ in case from the stored ones and match only after folding. The
    // last has a line on server 1 but not on server 2, so existence is per server.
    const Case cases[] = {
        {1, "#LINES", true},
        {1, "Bob", true},
        {1, "#other", false},
        {2, "#lines", false},
    };
    for (const auto& c : cases) {
        auto exists = buffer_exists(m_store, c.server, c.name);
        ASSERT_TRUE(exists);
        EXPECT_EQ(*exists, c.exists) << c.name;
    }
}

TEST_F(ConversationsTest, ListOrdersByFoldedNameAndShowsSpellings) {
    line(1, "#b");
    line(1, "#a");
    line(1, "*");
    line(2, "#z");
    // "#a" now has both a line and a draft, yet must be listed once: the UNION in the query
    // removes the duplicate.
    m_profile.sql("INSERT INTO drafts VALUES (1, 'carol', 'x'), (1, '#a', 'y');");
    remember_buffer_name(m_store, 1, "#B");
    remember_buffer_name(m_store, 1, "#a");      // already folded: nothing to remember
    remember_buffer_name(m_store, 1, "#Ghost");  // known only by name: never listed
    // The bytes of "#", "*" and "c" are 0x23, 0x2A and 0x63, which gives this order. "#B" follows
    // "#a" because it is sorted as "#b"; sorted by its spelling it would come first, as "B" is
    // 0x42 and "a" 0x61.
    EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"#a", "#B", "*", "carol"}));
    EXPECT_EQ(document("buffer_names"), R"({"1":{"#b":"#B","#ghost":"#Ghost"}})");
    EXPECT_EQ(listed(m_store, 2), (std::vector<std::string>{"#z"}));
    EXPECT_TRUE(listed(m_store, 3).empty());
}

TEST_F(ConversationsTest, SpellingsAreReplacedOnlyByAnotherSpelling) {
    line(1, "alice");
    remember_buffer_name(m_store, 1, "Alice");
    // This equals the folded form, so it returns before the document is loaded and "Alice" stays.
    remember_buffer_name(m_store, 1, "alice");
    EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"Alice"}));
    remember_buffer_name(m_store, 1, "ALICE");
    EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"ALICE"}));

    // The same spelling again does not rewrite the document.
    m_profile.sql(R"(UPDATE settings SET value='{"1": {"alice": "ALICE"}}';)");
    remember_buffer_name(m_store, 1, "ALICE");
    EXPECT_EQ(document("buffer_names"), R"({"1": {"alice": "ALICE"}})");
}

TEST_F(ConversationsTest, ClosingAndOpening) {
    line(1, "#a");
    line(1, "#b");

    // A conversation without lines or draft cannot be closed.
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#none", true));
    EXPECT_EQ(document("closed_buffers"), "<no row>");

    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#B", true));
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#a", true));
    // "#B" was closed first and under another case, but the document holds folded names in sorted
    // order.
    EXPECT_EQ(document("closed_buffers"), R"({"1":["#a","#b"]})");
    EXPECT_TRUE(listed(m_store, 1).empty());
    auto closed = closed_buffer_set(m_store, 1);
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, (std::vector<std::string>{"#a", "#b"}));

    // Closing again and opening one that is not closed write nothing: the
    // differently spaced text stays as it is.
    m_profile.sql(R"(UPDATE settings SET value='{"1": ["#a", "#b"]}';)");
    // The three calls take different paths to no write: "#a" is already in the set, "#c" is not in
    // server 1's set, and server 2 has no entry at all.
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#A", true));
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#c", false));
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 2, "#a", false));
    EXPECT_EQ(document("closed_buffers"), R"({"1": ["#a", "#b"]})");

    // A new line reopens; opening the last one removes the server's entry.
    reopen_buffer(m_store, 1, "#A");
    EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"#a"}));
    ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#b", false));
    EXPECT_EQ(document("closed_buffers"), "{}");
    EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"#a", "#b"}));
}

// Whatever way a document is unreadable, it counts as empty: every change
// that reads it goes on, and the next save replaces it.
TEST_F(ConversationsTest, UnreadableDocumentsCountAsEmpty) {
    struct Way {
        std::string name;
        std::string value;  // an SQL expression
    };
    // The values are SQL expressions so that the column can receive a real blob or number as well
    // as text. The blob spells {"1":["#a"]}, which would be readable as text, so there it is the
    // column type alone that makes it count as empty.
    const Way ways[] = {
        {"not JSON", test::sql_text("not json")},
        {"trailing characters", test::sql_text(R"({"1":["#a"]} x)")},
        {"id not a number", test::sql_text(R"({"x":["#a"]})")},
        {"wrong shape", test::sql_text(R"({"1":"#a"})")},
        {"an array", test::sql_text("[]")},
        // {"1":["#\xFF"]} stored as text: not UTF-8.
        {"not UTF-8", "CAST(X'7B2231223A5B2223FF225D7D' AS TEXT)"},
        {"a blob", "X'7B2231223A5B222361225D7D'"},
        {"a number", "42"},
    };
    // Overwrites both documents with the same unreadable value; the upsert works whether or not an
    // earlier step has already created the rows.
    const auto plant = [&](const std::string& value) {
        for (const std::string key : {"closed_buffers", "buffer_names"}) {
            m_profile.sql("INSERT INTO settings VALUES ('" + key + "', " + value +
                          ") ON CONFLICT(name) DO UPDATE SET value=excluded.value;");
        }
    };
    // Each pass removes its own server at the end, so each needs a new id; the increment comes
    // first, giving 101, 102 and so on.
    std::int64_t removable = 100;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        m_profile.add_server(++removable, "removable");
        // Lines are added again on every pass; repeats do no harm because the list names each
        // conversation once.
        line(1, "#a");
        line(1, "#b");
        plant(way.value);
        auto closed = load_closed_buffers(m_store);
        ASSERT_TRUE(closed) << closed.error().debug_text();
        EXPECT_TRUE(closed->empty());
        auto names = load_buffer_names(m_store);
        ASSERT_TRUE(names) << names.error().debug_text();
        EXPECT_TRUE(names->empty());
        EXPECT_EQ(listed(m_store, 1), (std::vector<std::string>{"#a", "#b"}));

        ASSERT_TRUE(set_buffer_closed_flag(m_store, 1, "#b", true));
        EXPECT_EQ(document("closed_buffers"), R"({"1":["#b"]})");
        // The close above has replaced the document with a readable one, so it is spoilt again
        // before opening is tried. Opening then finds nothing to remove and must still succeed.
        plant(way.value);
        EXPECT_TRUE(set_buffer_closed_flag(m_store, 1, "#b", false));
        remember_buffer_name(m_store, 1, "#B");
        EXPECT_EQ(document("buffer_names"), R"({"1":{"#b":"#B"}})");

        // Clearing the history and removing a server must also get past unreadable documents, so
        // both are spoilt again before each call.
        plant(way.value);
        auto cleared = clear_all_history(m_store, true);
        EXPECT_TRUE(cleared) << cleared.error().debug_text();
        plant(way.value);
        auto removed = remove_saved_server(m_store, removable, false, true);
        EXPECT_TRUE(removed) << removed.error().debug_text();
    }
}

TEST_F(ConversationsTest, DocumentsWriteInKeyAndByteOrder) {
    // Given out of order on purpose. Ids are written in numeric order, -1, 2, 10, where text order
    // would put "10" before "2"; names go by byte, so "B" (0x42) precedes "a" (0x61) and the
    // two-byte character starting with 0xC3 comes last.
    const ClosedBuffers closed = {{10, {"b", "a", "\xC3\xA9", "B"}}, {2, {"x"}}, {-1, {"y"}}};
    ASSERT_TRUE(save_closed_buffers(m_store, closed));
    EXPECT_EQ(document("closed_buffers"),
              "{\"-1\":[\"y\"],\"2\":[\"x\"],\"10\":[\"B\",\"a\",\"b\","
              "\"\xC3\xA9\"]}");
    auto loaded = load_closed_buffers(m_store);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, closed);

    const BufferNames names = {{3, {{"#b", "#B"}, {"#a", "#A"}}}};
    ASSERT_TRUE(save_buffer_names(m_store, names));
    EXPECT_EQ(document("buffer_names"), R"({"3":{"#a":"#A","#b":"#B"}})");
}

TEST_F(ConversationsTest, ClearedMarksFollowTheHighestIdEverAssigned) {
    for (const auto key : {kMentionsClearedKey, kMonitorClearedKey}) {
        auto mark = read_cleared_mark(m_store, key);
        ASSERT_TRUE(mark);
        EXPECT_EQ(*mark, 0);
    }
    // No line has been stored yet, so the mark is written as 0 rather than left without a row.
    ASSERT_TRUE(store_mentions_cleared(m_store));
    EXPECT_EQ(document("mentions_cleared"), "0");

    line(1, "#a");
    line(1, "#a");
    line(1, "#a");
    // With the table empty, a mark taken from the remaining rows would be 0. The expected 3 shows
    // that it follows the ids handed out, not the lines still present.
    m_profile.sql("DELETE FROM messages;");
    ASSERT_TRUE(store_monitor_cleared(m_store));
    auto monitor = read_cleared_mark(m_store, kMonitorClearedKey);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(*monitor, 3);
    auto mentions = read_cleared_mark(m_store, kMentionsClearedKey);
    ASSERT_TRUE(mentions);
    // The mentions mark keeps its earlier 0, so storing one feed's mark leaves the other alone.
    EXPECT_EQ(*mentions, 0);

    struct Case {
        std::string stored;
        std::optional<std::int64_t> mark;
    };
    // White space around an integer is accepted, but a fraction, a quoted number, two numbers and
    // an empty text are refused. The run of twenty nines is refused too, being above the 64-bit
    // maximum of 9223372036854775807.
    const Case cases[] = {
        {" 42\n", 42},         {"-5", -5},
        {"4.0", std::nullopt}, {"\"4\"", std::nullopt},
        {"4 4", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // An UPDATE is enough because store_monitor_cleared has already created this row.
        m_profile.sql("UPDATE settings SET value=" + test::sql_text(c.stored) +
                      " WHERE name='monitor_cleared';");
        auto mark = read_cleared_mark(m_store, kMonitorClearedKey);
        if (c.mark) {
            ASSERT_TRUE(mark) << c.stored;
            EXPECT_EQ(*mark, *c.mark);
        } else {
            ASSERT_FALSE(mark) << c.stored;
            EXPECT_EQ(mark.error(), ProfileError::invalid("The cleared view could not be read."));
        }
    }
}

}  // namespace
}  // namespace vorn
