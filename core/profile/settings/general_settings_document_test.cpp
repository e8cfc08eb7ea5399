// The `general` document: reading rules, the stored text and the load errors.
#include "core/profile/settings/general_settings_document.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Checks the `general` document at two levels: the table test calls the reader on bare text, and
// the other two go through a profile's settings table. This literal pins the key names, their
// order and the defaults together, so changing one of them in the record shows up as a changed
// stored form. Expected values start from a default GeneralSettings and alter only the switches a
// case is about.
constexpr std::string_view kDefaultText =
    R"({"showJoin":true,"showPart":true,"showQuit":true,"showKick":true,)"
    R"("showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,)"
    R"("replySource":true,"keepRunning":false,"notifyDirect":true,"notifyMentions":true,)"
    R"("notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,)"
    R"("checkUpdates":false})";

// `change` receives the defaults by reference, so a switch it leaves alone is expected to keep its
// default.
GeneralSettings settings_with(auto change) {
    GeneralSettings settings;
    change(settings);
    return settings;
}

TEST(GeneralSettingsDocument, ReadsByTheDocumentRules) {
    std::string seventeen_false = "[false";
    // The string already holds one `false`, so starting at 1 adds sixteen more and makes
    // seventeen.
    for (int i = 1; i < 17; ++i) {
        seventeen_false += ",false";
    }
    seventeen_false += "]";
    // An array fills switches from the front, and `[]` leaves them all at their defaults. Key case
    // counts: `showjoin` is an unknown key and is ignored. An ignored value must still be valid
    // JSON, so `[1,]` and `tru` fail the document, as does text after its end.
    const struct {
        std::string text;
        std::optional<GeneralSettings> expected;
    } cases[] = {
        {"{}", GeneralSettings{}},
        {"[]", GeneralSettings{}},
        {" \r\n\t{} \n ", GeneralSettings{}},
        {"[false]", settings_with([](auto& s) { s.show_join = false; })},
        {"[false,false]", settings_with([](auto& s) { s.show_join = s.show_part = false; })},
        {seventeen_false, settings_with([](auto& s) {
             for (const auto& key : kGeneralSettingsKeys) {
                 s.*key.member = false;
             }
         })},
        // Eighteen switches are one too many.
        {seventeen_false.substr(0, seventeen_false.size() - 1) + ",false]", std::nullopt},
        {R"({"keepRunning":true,"checkUpdates":true})",
         settings_with([](auto& s) { s.keep_running = s.check_updates = true; })},
        {R"({"showJoin":false,"other":[{"a":[1,{}]}],"more":{"b":null}})",
         settings_with([](auto& s) { s.show_join = false; })},
        {R"({"showjoin":false,"ShowJoin":false})", GeneralSettings{}},
        {R"({"showJoin":true,"showJoin":true})", std::nullopt},
        {R"({"showJoin":null})", std::nullopt},
        {R"({"showJoin":1})", std::nullopt},
        {R"({"showJoin":false,"other":[1,]})", std::nullopt},
        {R"({"showJoin":false,"other":tru})", std::nullopt},
        {"{} x", std::nullopt},
        {"{}}", std::nullopt},
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_general_settings(c.text);
        // Asserting that both sides agree on having a value makes the dereference of `c.expected`
        // below valid.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST(GeneralSettingsDocument, SavesAllSwitchesInOrderAndLoadsThemBack) {
    TestProfile profile;
    // Nothing is stored yet, so this is the path without a row.
    EXPECT_EQ(load_general_settings(profile.store()).value(), GeneralSettings{});

    ASSERT_TRUE(save_general_settings(profile.store(), GeneralSettings{}));
    EXPECT_EQ(profile.stored("general"), kDefaultText);

    // Each of the three switches is turned against its default, so a load that fell back to the
    // defaults would not compare equal.
    const auto changed = settings_with([](auto& s) {
        s.show_quit = false;
        s.keep_running = true;
        s.send_typing = true;
    });
    ASSERT_TRUE(save_general_settings(profile.store(), changed));
    EXPECT_EQ(load_general_settings(profile.store()).value(), changed);
    EXPECT_EQ(serialize_general_settings(changed), profile.stored("general"));
}

TEST(GeneralSettingsDocument, AnUnreadableDocumentGivesItsSentenceAndStaysStored) {
    TestProfile profile;
    // The JSON is well formed, but null is not a boolean and does not stand for a missing switch.
    profile.put_text("general", R"({"showJoin":null})");
    const auto loaded = load_general_settings(profile.store());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ProfileError::Kind::Invalid);
    EXPECT_EQ(loaded.error().display_text(), "The saved General settings are unreadable.");
    // A failed load must not replace the text with defaults.
    EXPECT_EQ(profile.stored("general"), R"({"showJoin":null})");
}

}  // namespace
}  // namespace vorn
