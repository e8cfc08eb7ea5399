// Drafts on a real profile file: folded keys, command lines, removal and the
// refusals.
#include "core/profile/history/drafts.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// These tests save drafts through the public functions or plant rows with SQL, then read them back
// through read_draft, the list or a direct query. They check that spellings which fold alike share
// one row, which texts are kept or remove a draft, and which error comes first when several apply.
// Each test builds its own profile, so no rows carry over between them.
TEST(Drafts, SavesReadsAndRemovesUnderTheFoldedName) {
    TestProfile profile;
    profile.add_server(1, "Home");
    auto& store = profile.store();

    ASSERT_TRUE(save_draft_text(store, 1, "#Chan[1]", "hello"));
    EXPECT_EQ(read_draft(store, 1, "#chan{1}").value(), "hello");
    EXPECT_EQ(profile.one("SELECT buffer, text FROM drafts"), "#chan{1}|hello");

    struct Case {
        std::string text;
        std::optional<std::string> kept;
    };
    // Texts are kept exactly, with their outer spaces, and a slash counts only as the first
    // character after white space. The two byte sequences are U+FEFF and U+3000, both skipped
    // before the slash. White space alone is not a command and stays.
    const Case cases[] = {
        {"  hello ", "  hello "},
        {"/join #x", std::nullopt},
        {"hello /x", "hello /x"},
        {"  /me waves", std::nullopt},
        {"\xEF\xBB\xBF/me", std::nullopt},
        {"\xE3\x80\x80/x", std::nullopt},
        {"   ", "   "},
        {"x/", "x/"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from a saved draft, so an empty result proves a removal and not merely
        // a refused save. Saving as "#A" and reading as "#a" also checks the shared key.
        ASSERT_TRUE(save_draft_text(store, 1, "#a", "earlier"));
        ASSERT_TRUE(save_draft_text(store, 1, "#A", c.text)) << c.text;
        EXPECT_EQ(read_draft(store, 1, "#a").value(), c.kept) << c.text;
    }
    // Removing a draft that does not exist is no error.
    EXPECT_TRUE(save_draft_text(store, 1, "#none", ""));
    EXPECT_TRUE(save_draft_text(store, 1, "#none", "/quit"));
}

TEST(Drafts, RefusesAnEmptyBufferAndMissingServers) {
    TestProfile profile;
    profile.add_server(1, "Home");
    // The final true makes this server archived, which a save must treat like a missing one.
    profile.add_server(2, "Gone", "me", "rfc1459", true);
    auto& store = profile.store();

    struct Case {
        std::int64_t server_id;
        std::string buffer;
        std::string text;
        std::string sentence;
    };
    // The second case breaks both rules, an empty buffer and an unknown server, and expects the
    // buffer error because that is checked first.
    const Case cases[] = {
        {1, "", "", "Buffer must not be empty."},
        {99, "", "x", "Buffer must not be empty."},
        {2, "#a", "x", "Server not found."},
        {99, "#a", "x", "Server not found."},
    };
    for (const auto& c : cases) {
        auto saved = save_draft_text(store, c.server_id, c.buffer, c.text);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), ProfileError::invalid(c.sentence));
    }
    // Reading does not check the server, so an unknown id gives no draft instead of an error.
    EXPECT_EQ(read_draft(store, 99, "#a").value(), std::nullopt);
    EXPECT_EQ(profile.one("SELECT count(*) FROM drafts"), "0");
}

TEST(Drafts, ReadsWhateverRowExistsAndListsByFoldedName) {
    TestProfile profile;
    // With ascii, "#A[" folds to "#a[" and finds the planted row; rfc1459 would look for "#a{" and
    // miss it.
    profile.add_server(1, "Home", "me", "ascii");
    profile.sql(
        "INSERT INTO drafts VALUES (1, '#b', 'two'), (1, '#a[', 'one'), (1, '#a', 'zero');");
    auto& store = profile.store();
    EXPECT_EQ(read_draft(store, 1, "#A[").value(), "one");
    // The rows were inserted in another order. "#a" sorts before "#a[" because it is a prefix of
    // it, and "#b" comes last.
    const std::vector<Draft> expected = {{"#a", "zero"}, {"#a[", "one"}, {"#b", "two"}};
    EXPECT_EQ(list_server_drafts(store, 1).value(), expected);
    EXPECT_TRUE(list_server_drafts(store, 7).value().empty());
}

TEST(Drafts, CommandTextIsSpottedAfterWhiteSpace) {
    EXPECT_TRUE(is_command_text("/x"));
    EXPECT_TRUE(is_command_text("\t\n /x"));
    EXPECT_FALSE(is_command_text(""));
    EXPECT_FALSE(is_command_text("  "));
    EXPECT_FALSE(is_command_text("\\/x"));
    // The invalid byte counts as a first character that is not a slash, so the slash after it is
    // not reached.
    EXPECT_FALSE(is_command_text("\xFF/x"));
}

}  // namespace
}  // namespace vorn
