// The casemapping change on a real profile file: merged lines and drafts,
// re-keyed documents, duplicate msgids, and nothing changed on a refusal.
#include "core/profile/history/casemapping_change.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Applies casemapping changes to hand-made profiles and compares the stored rows afterwards. This
// helper flattens servers, messages, drafts and settings into one list, each query in a fixed
// order, so that equal lists before and after a call mean that nothing in the selected columns
// changed. The merge tests instead spell out the expected rows, with ids, to show which row
// survived and that moved lines keep their id.
std::vector<std::string> everything(const TestProfile& profile) {
    std::vector<std::string> state =
        profile.rows("SELECT id, casemapping FROM servers ORDER BY id");
    for (const auto& query :
         {"SELECT id, server_id, buffer, sender, text, created_at, msgid FROM messages ORDER BY id",
          "SELECT * FROM drafts ORDER BY server_id, buffer",
          "SELECT * FROM settings ORDER BY name"}) {
        const auto rows = profile.rows(query);
        state.insert(state.end(), rows.begin(), rows.end());
    }
    return state;
}

TEST(CasemappingChange, MergesConversationsTowardsAWiderMapping) {
    TestProfile profile;
    // Under ascii #a[b and #a{b are two conversations; Rfc1459 folds [ to { and ] to }, which
    // merges them.
    profile.add_server(1, "Home", "me", "ascii");
    profile.add_server(2, "Other", "me", "ascii");
    profile.add_line(1, "#a[b", "bob", "square", 10, "m1");
    profile.add_line(1, "#a{b", "bob", "curly", 11, "m2");
    profile.add_line(1, "#plain", "bob", "plain", 12);
    // The same name on another server has to stay as it is, here and in the drafts and documents
    // below.
    profile.add_line(2, "#a[b", "bob", "other server", 13);
    // The draft texts name their expected place after the merge, not their insertion order. #x[
    // and #x] both change but fold to different names, so they must not be joined.
    profile.sql(R"(INSERT INTO drafts VALUES (1, '#a[b', 'second'), (1, '#a{b', 'first'),
                                             (1, '#x[', 'one'), (1, '#x]', 'two'), (2, '#a[b', 'o');
                   INSERT INTO settings VALUES ('closed_buffers', '{"1":["#a[b","#a{b"],"2":["#a[b"]}'),
                                               ('buffer_names', '{"1":{"#a[b":"#A[b","#a{b":"#A{B"}}');)");

    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Rfc1459));
    EXPECT_EQ(profile.rows("SELECT casemapping FROM servers ORDER BY id"),
              (std::vector<std::string>{"rfc1459", "ascii"}));
    EXPECT_EQ(profile.rows("SELECT id, server_id, buffer, text FROM messages ORDER BY id"),
              (std::vector<std::string>{"1|1|#a{b|square", "2|1|#a{b|curly", "3|1|#plain|plain",
                                        "4|2|#a[b|other server"}));
    // The draft already stored under #a{b leads and the moved one is appended after a space.
    EXPECT_EQ(
        profile.rows("SELECT * FROM drafts ORDER BY server_id, buffer"),
        (std::vector<std::string>{"1|#a{b|first second", "1|#x{|one", "1|#x}|two", "2|#a[b|o"}));
    // The two closed names collapse into one, and server 2's entry survives the saving of the
    // whole document.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='closed_buffers'"),
              R"({"1":["#a{b"],"2":["#a[b"]})");
    // Both spellings fold to #a{b; the one under the later old key wins.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='buffer_names'"),
              R"({"1":{"#a{b":"#A{B"}})");
}

TEST(CasemappingChange, KeepsStoredNamesTowardsANarrowerMapping) {
    TestProfile profile;
    profile.add_server(1, "Home");
    profile.add_line(1, "#a{b", "bob", "x", 10);
    profile.sql(R"(INSERT INTO settings VALUES ('buffer_names', '{"1":{"#a{b":"#A[b"}}');)");
    // Ascii folding leaves { alone, so the stored #a{b cannot turn back into #a[b.
    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Ascii));
    EXPECT_EQ(profile.one("SELECT buffer FROM messages"), "#a{b");
    // The spelling still has its [, so folding it afresh gives the key #a[b although the line
    // stays under #a{b.
    EXPECT_EQ(profile.one("SELECT value FROM settings WHERE name='buffer_names'"),
              R"({"1":{"#a[b":"#A[b"}})");
}

TEST(CasemappingChange, KeepsTheRowAlreadyUnderTheNewNameForADuplicateMsgid) {
    TestProfile profile;
    profile.add_server(1, "Home", "me", "ascii");
    profile.add_line(1, "#a{", "bob", "kept", 10, "same");
    profile.add_line(1, "#a[", "bob", "copy", 11, "same");
    profile.add_line(1, "#a[", "bob", "moved", 12, "own");
    // Neither of this pair starts under #a{}. The one moved first takes the place, and the other
    // is then dropped as its duplicate.
    profile.add_line(1, "#a[]", "bob", "first mover", 13, "pair");
    profile.add_line(1, "#a[}", "bob", "second mover", 14, "pair");
    // Lines without a msgid are not compared, so both of these stay despite their equal text.
    profile.add_line(1, "#a[", "bob", "no id", 15);
    profile.add_line(1, "#a{", "bob", "no id", 16);
    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Rfc1459));
    EXPECT_EQ(profile.rows("SELECT id, buffer, text FROM messages ORDER BY id"),
              (std::vector<std::string>{"1|#a{|kept", "3|#a{|moved", "4|#a{}|first mover",
                                        "6|#a{|no id", "7|#a{|no id"}));
    // A later announcement of the same mapping is a no-op.
    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Rfc1459));
    // Seven lines were added and two duplicates dropped, one for 'same' and one for 'pair'.
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "5");
}

TEST(CasemappingChange, ChangesNothingWhenRefusedOrAlreadyRecorded) {
    TestProfile profile;
    profile.add_server(1, "Home");
    // Any re-keying would fold this to #a, so an untouched #A shows that the step was skipped or
    // rolled back.
    profile.add_line(1, "#A", "bob", "unfolded by hand", 10);
    profile.sql(R"(INSERT INTO drafts VALUES (1, '#B', 'x');
                   INSERT INTO settings VALUES ('closed_buffers', '{"1":["#C"]}');)");
    const auto before = everything(profile);

    auto unknown = apply_casemapping(profile.store(), 9, Casemapping::Ascii);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), ProfileError::invalid("Server not found."));
    // This mapping is already recorded: the call succeeds, yet leaves even the unfolded names
    // alone.
    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Rfc1459));
    EXPECT_EQ(everything(profile), before);

    // A failing step rolls the recorded mapping back too.
    profile.sql("DROP TABLE drafts;");
    // The mapping and the line are changed before the missing drafts table stops the work, so the
    // checks below see a real rollback of both.
    auto failed = apply_casemapping(profile.store(), 1, Casemapping::Ascii);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ProfileError::Kind::Database);
    EXPECT_EQ(profile.one("SELECT casemapping FROM servers"), "rfc1459");
    EXPECT_EQ(profile.one("SELECT buffer FROM messages"), "#A");
}

TEST(CasemappingChange, OnlyRecordsTheMappingOfAServerWithoutNames) {
    TestProfile profile;
    profile.add_server(1, "Home");
    // The mapping differs from the recorded one, so all the re-keying steps run, each finding
    // nothing to move.
    ASSERT_TRUE(apply_casemapping(profile.store(), 1, Casemapping::Rfc1459Strict));
    EXPECT_EQ(profile.one("SELECT casemapping FROM servers"), "rfc1459-strict");
    // With no entry for the server, neither document is saved, not even as an empty one.
    EXPECT_EQ(profile.one("SELECT count(*) FROM settings"), "0");
}

}  // namespace
}  // namespace vorn
