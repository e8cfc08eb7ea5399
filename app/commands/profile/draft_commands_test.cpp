/*
 * Drives the draft and closed-conversation commands against a real profile file with server 1 in
 * place, and checks the outcome through the commands themselves or by direct SQL. The cases cover
 * what is stored, which texts are dropped, how buffer names are matched and which checks come
 * first. The last tests read list_buffers from the history commands, because drafts and the closed
 * flag decide what it shows.
 */
#include "app/commands/profile/draft_commands.hpp"

#include <gtest/gtest.h>

#include "app/commands/profile/history_commands.hpp"
#include "tests/support/profile_command_test_support.hpp"

namespace vorn {
namespace {

using test::kTestNowSeconds;

class DraftCommandsTest : public test::ProfileCommandTest {
protected:
    void SetUp() override { file.add_server(1, "Net", "me"); }

    // ASSERT macros cannot be used in a function that returns a value, so a failed load is
    // recorded with EXPECT and then treated as no draft.
    std::optional<std::string> draft(std::int64_t id, const std::string& buffer) {
        auto loaded = load_draft(id, buffer, profile);
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? *loaded : std::nullopt;
    }
};

TEST_F(DraftCommandsTest, SavesReplacesAndDeletesDrafts) {
    EXPECT_EQ(draft(1, "#vorn"), std::nullopt);
    ASSERT_TRUE(save_draft(1, "#vorn", "first", profile));
    ASSERT_TRUE(save_draft(1, "#vorn", "second", profile));
    EXPECT_EQ(draft(1, "#vorn"), "second");
    // One row after two saves: the second text replaced the first instead of being added beside
    // it.
    EXPECT_EQ(file.one("SELECT count(*) FROM drafts"), "1");
    ASSERT_TRUE(save_draft(1, "#vorn", "", profile));
    EXPECT_EQ(draft(1, "#vorn"), std::nullopt);
    // Deleting a draft that is not there is no failure.
    EXPECT_TRUE(save_draft(1, "#vorn", "", profile));
}

TEST_F(DraftCommandsTest, CommandLinesAreNeverKept) {
    for (const char* command : {"/join #x", " /me waves", "\t/quit"}) {
        // A draft is stored first, so the check proves that a command line removes the old text
        // and is not merely ignored. Blanks before the slash do not hide a command, while a slash
        // inside the text, as in "a/b", does not make one.
        ASSERT_TRUE(save_draft(1, "#vorn", "unsent", profile));
        ASSERT_TRUE(save_draft(1, "#vorn", command, profile)) << command;
        EXPECT_EQ(draft(1, "#vorn"), std::nullopt) << command;
    }
    ASSERT_TRUE(save_draft(1, "#vorn", "a/b", profile));
    EXPECT_EQ(draft(1, "#vorn"), "a/b");
}

// A line that gives the conversation's services a password is kept only by
// the input, as a command line is; the same words elsewhere are a draft.
TEST_F(DraftCommandsTest, PasswordsForTheServicesAreNeverKept) {
    // The pairs vary the case of the words, the short form ID, a space or tab as separator, and a
    // service name with or without a host.
    const struct {
        const char* buffer;
        const char* text;
    } secrets[] = {
        {"NickServ", "IDENTIFY hunter2"},     {"nickserv@services.example", "identify me\thunter2"},
        {"NickServ", "SET PASSWORD hunter2"}, {"ChanServ", "IDENTIFY #vorn hunter2"},
        {"NickServ", "ID hunter2"},           {"nickserv@services.example", "id me hunter2"},
        {"ChanServ", "ID #vorn hunter2"},     {"chanserv@services.example", "id\t#vorn hunter2"},
    };
    for (const auto& secret : secrets) {
        ASSERT_TRUE(save_draft(1, secret.buffer, "unsent", profile));
        ASSERT_TRUE(save_draft(1, secret.buffer, secret.text, profile)) << secret.text;
        EXPECT_EQ(draft(1, secret.buffer), std::nullopt) << secret.text;
    }
    EXPECT_EQ(file.one("SELECT count(*) FROM drafts"), "0");
    // Without the word that would be the password the line is an ordinary draft. NickServ needs
    // one word after ID, ChanServ two, so "ID #vorn" is kept although "ID #vorn hunter2" is not.
    ASSERT_TRUE(save_draft(1, "NickServ", "IDENTIFY", profile));
    EXPECT_EQ(draft(1, "NickServ"), "IDENTIFY");
    ASSERT_TRUE(save_draft(1, "NickServ", "ID", profile));
    EXPECT_EQ(draft(1, "NickServ"), "ID");
    ASSERT_TRUE(save_draft(1, "ChanServ", "ID #vorn", profile));
    EXPECT_EQ(draft(1, "ChanServ"), "ID #vorn");
    ASSERT_TRUE(save_draft(1, "ChanServ", "OP #vorn alice", profile));
    EXPECT_EQ(draft(1, "ChanServ"), "OP #vorn alice");
    ASSERT_TRUE(save_draft(1, "#vorn", "IDENTIFY hunter2", profile));
    EXPECT_EQ(draft(1, "#vorn"), "IDENTIFY hunter2");
}

// The names differ only in ASCII letters, which all three casemappings fold alike, so one
// expectation serves every server.
TEST_F(DraftCommandsTest, DraftsFoldUnderEveryCasemapping) {
    file.add_server(2, "Ascii", "me", "ascii");
    file.add_server(3, "Strict", "me", "rfc1459-strict");
    for (const std::int64_t id : {1, 2, 3}) {
        ASSERT_TRUE(save_draft(id, "#MixedCase", "text", profile));
        EXPECT_EQ(draft(id, "#MIXEDCASE"), "text") << id;
    }
}

// Server 99 with an empty buffer gets the buffer's sentence, which fixes the order of the two
// checks. Server 4 exists as a row but is answered like an id that was never added.
TEST_F(DraftCommandsTest, SavingChecksTheBufferThenTheServer) {
    file.add_server(4, "Old", "me", "rfc1459", true);
    const struct {
        std::int64_t id;
        const char* buffer;
        const char* sentence;
    } cases[] = {
        {1, "", "Buffer must not be empty."}, {99, "", "Buffer must not be empty."},
        {99, "#vorn", "Server not found."},   {0, "#vorn", "Server not found."},
        {-1, "#vorn", "Server not found."},   {4, "#vorn", "Server not found."},
    };
    for (const auto& c : cases) {
        const auto refused = save_draft(c.id, c.buffer, "text", profile);
        ASSERT_FALSE(refused) << c.id;
        EXPECT_EQ(refused.error().message, c.sentence) << c.id;
    }
    EXPECT_EQ(file.one("SELECT count(*) FROM drafts"), "0");
}

TEST_F(DraftCommandsTest, LoadingMakesNoServerCheck) {
    file.add_server(4, "Old", "me", "rfc1459", true);
    // Inserted by SQL because save_draft would refuse this server. Loading still finds the row,
    // and an unknown server or an empty buffer gives no draft instead of an error.
    file.sql("INSERT INTO drafts VALUES (4, '#vorn', 'left behind');");
    EXPECT_EQ(draft(4, "#vorn"), "left behind");
    EXPECT_EQ(draft(99, "#vorn"), std::nullopt);
    EXPECT_EQ(draft(1, ""), std::nullopt);
}

TEST_F(DraftCommandsTest, ClosedConversationsLeaveTheListUntilReopened) {
    file.add_line(1, "#vorn", "bob", "hi", kTestNowSeconds);
    file.add_line(1, "#other", "bob", "hi", kTestNowSeconds);
    const auto before = list_buffers(1, profile);
    ASSERT_TRUE(before) << before.error().message;

    // Closed under one spelling and reopened under another, so the flag has to follow the folded
    // name. The final comparison with the first list also covers its order.
    ASSERT_TRUE(set_buffer_closed(1, "#VORN", true, profile));
    EXPECT_EQ(list_buffers(1, profile).value(), std::vector<std::string>{"#other"});
    ASSERT_TRUE(set_buffer_closed(1, "#vorn", false, profile));
    EXPECT_EQ(list_buffers(1, profile).value(), before.value());
}

// There is nothing to hide, so the stored value must stay as it was. Comparing the rows before and
// after works whether or not the setting exists yet.
TEST_F(DraftCommandsTest, ClosingAConversationWithoutLinesOrDraftStoresNothing) {
    const auto before = file.rows("SELECT value FROM settings WHERE name='closed_buffers'");
    ASSERT_TRUE(set_buffer_closed(1, "#empty", true, profile));
    EXPECT_EQ(file.rows("SELECT value FROM settings WHERE name='closed_buffers'"), before);
}

// No line was ever logged for this conversation, so the draft is its only reason to be listed, and
// closing it must hide it all the same.
TEST_F(DraftCommandsTest, ADraftAloneKeepsAConversationListed) {
    ASSERT_TRUE(save_draft(1, "#quiet", "later", profile));
    EXPECT_EQ(list_buffers(1, profile).value(), std::vector<std::string>{"#quiet"});
    ASSERT_TRUE(set_buffer_closed(1, "#quiet", true, profile));
    EXPECT_TRUE(list_buffers(1, profile).value().empty());
}

}  // namespace
}  // namespace vorn
