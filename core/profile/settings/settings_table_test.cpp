// The settings table's two statements on a real profile file.
#include "core/profile/settings/settings_table.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::query_rows;
using test::TestProfile;

// Each test works on its own TestProfile, so no rows carry over between them. Ordinary values go
// in through write_setting, while put and put_text plant values for the readers to refuse or
// parse. Reading the table directly with query_rows shows that two saves of one key left a single
// row.
TEST(SettingsTable, ReadsNothingUntilSavedAndKeepsOneRowPerKey) {
    TestProfile profile;
    auto missing = read_setting(profile.store(), "general");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(write_setting(profile.store(), "general", R"({"showJoin":true})"));
    ASSERT_TRUE(write_setting(profile.store(), "general", R"({"showJoin":false})"));
    // The apostrophe would end a quoted SQL literal; as a bound parameter the key is stored
    // unchanged.
    ASSERT_TRUE(write_setting(profile.store(), "it's", "[]"));
    EXPECT_EQ(read_setting(profile.store(), "general").value(),
              std::optional<std::string>(R"({"showJoin":false})"));
    EXPECT_EQ(read_setting(profile.store(), "it's").value(), std::optional<std::string>("[]"));
    EXPECT_EQ(query_rows(profile.path(), "SELECT name, value FROM settings ORDER BY name"),
              (std::vector<std::string>{R"(general|{"showJoin":false})", "it's|[]"}));
}

TEST(SettingsTable, AValueThatIsNotUtf8TextIsADatabaseFailure) {
    TestProfile profile;
    profile.put("blob", "X'7B7D'");
    // This value has text type and passes the type test; the byte FF, which never occurs in UTF-8,
    // gets it refused.
    profile.put("broken", "CAST(X'22FF22' AS TEXT)");
    // The cast makes this a blob, so it is refused by type.
    profile.put("number", "CAST(1 AS BLOB)");
    for (const char* key : {"blob", "broken", "number"}) {
        const auto read = read_setting(profile.store(), key);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error().kind, ProfileError::Kind::Database) << key;
        EXPECT_EQ(read.error().display_text(), "Could not access the local database");
    }
}

TEST(SettingsTable, LoadingTurnsAnUnreadableDocumentIntoTheKeysSentence) {
    TestProfile profile;
    using Map = std::map<std::string, std::int64_t>;
    EXPECT_EQ(load_setting_document<Map>(profile.store(), "m", "Unreadable.").value(), Map{});
    // A repeated name is accepted and the later value wins, so "a" loads as 2.
    profile.put_text("m", R"({"a":1,"a":2})");
    EXPECT_EQ(load_setting_document<Map>(profile.store(), "m", "Unreadable.").value(),
              (Map{{"a", 2}}));
    // Well-formed JSON, but 1.5 does not fit the map's integer values.
    profile.put_text("m", R"({"a":1.5})");
    const auto unreadable = load_setting_document<Map>(profile.store(), "m", "Unreadable.");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), ProfileError::invalid("Unreadable."));
    // The failed load left the stored text untouched.
    EXPECT_EQ(profile.stored("m"), R"({"a":1.5})");
}

}  // namespace
}  // namespace vorn
