// The profile commands as the interface calls them: by name, with JSON
// arguments, answered with JSON text or a sentence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/forms/command_inputs.hpp"
#include "core/profile/servers/server_details.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/profile_command_test_support.hpp"

namespace vorn {
namespace {

using test::command_call;
using test::reply_text;

// Gives the fields of a server as JSON text, so that a test can place them in the arguments of
// `update_server` without spelling out the keys.
std::string new_server_json(const NewServer& server) {
    json::Writer writer;
    write_json(writer, server);
    return writer.take();
}

// Holds what a call by name needs, whatever state the profile is in. Derived fixtures supply the
// profile, and `call` sends one command through the dispatcher and returns its reply as text.
class ProfileDispatchTest : public ::testing::Test {
protected:
    explicit ProfileDispatchTest(Profile profile) : states(std::move(profile)) {}

    // The default body is an empty object, for commands that take no arguments.
    std::string call(const std::string& name, const std::string& body = "{}") {
        auto pending = command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        // Checked before `wait()`, which could otherwise hide a command that answers later from
        // another thread.
        EXPECT_TRUE(pending.answered()) << name << " runs on the calling thread";
        return reply_text(pending.wait());
    }

    // `dispatcher` is built from the two members above it, so it must stay declared after them.
    AppStates states;
    Runtime runtime{RuntimeOptions{1, 1}};
    CommandDispatcher dispatcher{states, runtime, command_routes()};
};

// Base classes are built in order: the files exist before the states that
// hold them.
struct OpenFile {
    test::TestProfile file;
};
struct WaitingFile {
    test::OlderProfile older{11};
};

// The state is given the path and handle of `file`, so commands and direct SQL in a test work on
// the same database. The protected base lets the tests reach `file`.
class OpenProfileDispatchTest : protected OpenFile, public ProfileDispatchTest {
protected:
    OpenProfileDispatchTest()
        : ProfileDispatchTest(test::profile_state(file.path(), file.handle())) {}
};

TEST_F(OpenProfileDispatchTest, DraftsHistoryAndConversations) {
    file.add_server(1, "Net", "me");
    file.add_line(1, "#vorn", "bob", "hello", 1'700'000'000);

    // The three spellings "#Vorn", "#VORN" and "#vorn" below all reach one draft.
    EXPECT_EQ(call("save_draft", R"({"id": 1, "buffer": "#Vorn", "text": "half"})"), "null");
    EXPECT_EQ(call("load_draft", R"({"id": 1, "buffer": "#VORN"})"), "\"half\"");
    // A text that starts with a slash is accepted but not kept, and it also removes the draft
    // "half" saved before: the next load gives null.
    EXPECT_EQ(call("save_draft", R"({"id": 1, "buffer": "#vorn", "text": "/part"})"), "null");
    EXPECT_EQ(call("load_draft", R"({"id": 1, "buffer": "#vorn"})"), "null");
    // A draft needs an existing server, and there is no server 7.
    EXPECT_EQ(call("save_draft", R"({"id": 7, "buffer": "#vorn", "text": "x"})"),
              "error: Server not found.");

    // The JSON keys are part of what the interface relies on, so the whole reply is compared,
    // including `createdAt` in camel case.
    EXPECT_EQ(call("load_history", R"({"id": 1, "buffer": "#VORN"})"),
              R"([{"id":1,"sender":"bob","text":"hello","createdAt":1700000000}])");
    EXPECT_EQ(call("list_buffers", R"({"id": 1})"), R"(["#vorn"])");
    // Closing only hides the conversation. Its line stays stored, which is why `clear_history`
    // below still counts 1.
    EXPECT_EQ(call("set_buffer_closed", R"({"id": 1, "buffer": "#vorn", "closed": true})"), "null");
    EXPECT_EQ(call("list_buffers", R"({"id": 1})"), "[]");

    EXPECT_EQ(call("clear_buffer", R"({"id": 1, "buffer": "#vorn", "confirmed": false})"),
              "error: Confirm before clearing this conversation.");
    EXPECT_EQ(call("clear_history", R"({"confirmed": false})"),
              "error: Confirm before clearing local history.");
    EXPECT_EQ(call("clear_history", R"({"confirmed": true})"), R"({"count":1,"throughId":1})");

    EXPECT_EQ(call("set_history_enabled", R"({"enabled": false})"), "null");
    EXPECT_EQ(call("set_retention", R"({"days": 36501, "confirmed": true})"),
              "error: Retention must be between 1 and 36500 days.");
    // JSON null becomes an empty period, meaning no limit, and the reply is the number of lines
    // deleted, here 0.
    EXPECT_EQ(call("set_retention", R"({"days": null, "confirmed": true})"), "0");
    EXPECT_EQ(call("history_settings"),
              R"({"enabled":false,"retentionDays":null,"cleanupConfirmed":true})");
    // A negative number doesn't fit the unsigned argument, so the call is refused while its
    // arguments are read, with a different sentence from the range check. Searching at position 0
    // alone tests the start of the text and leaves the rest of the wording open.
    EXPECT_EQ(call("set_retention", R"({"days": -1, "confirmed": true})")
                  .rfind("error: invalid args `days` for command `set_retention`: ", 0),
              0u);
}

TEST_F(OpenProfileDispatchTest, SavedServers) {
    // Server 1 is a bouncer, server 2 a network under it and server 3 an archived server.
    file.add_server(1, "Bouncer");
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, parent_id, netid) "
        "VALUES (2, 'net', 'irc.example', 6697, 'me', 1, 0, 1, 'n2');");
    file.add_server(3, "Old", "me", "rfc1459", true);

    const std::string listed = call("list_servers");
    // The first 15 characters are enough to show that server 1 leads the list and that `id` comes
    // before `name`.
    EXPECT_EQ(listed.substr(0, 15), R"([{"id":1,"name")");
    // The closing brace in the searched text ties `parentId` and `netid` to the end of the
    // network's object.
    EXPECT_NE(listed.find(R"("parentId":1,"netid":"n2"})"), std::string::npos);
    EXPECT_EQ(call("list_archived_servers").substr(0, 21), R"([{"id":3,"name":"Old")");
    EXPECT_EQ(call("pending_credential_cleanup"), "0");

    EXPECT_EQ(call("set_network_connect", R"({"id": 2, "connect": true})"), "null");
    // Server 1 exists but has no parent, so it doesn't count as a network.
    EXPECT_EQ(call("set_network_connect", R"({"id": 1, "connect": true})"),
              "error: Network not found.");

    const std::string edit =
        R"({"id": 1, "server": )" +
        new_server_json({"Home", "irc.home.example", 6697, "alice", true, false}) +
        R"(, "details": )" + serialize_server_details(ServerDetails{}) + "}";
    // The edit is for server 1, yet its network 2 blocks it, and waiting to reconnect counts as
    // running. Once the sessions are cleared the same edit goes through.
    states.sessions.lock()->emplace(2, test::running_connection(SessionStatus::Reconnecting));
    EXPECT_EQ(call("update_server", edit),
              "error: Disconnect this server and its networks before editing it.");
    states.sessions.lock()->clear();
    EXPECT_EQ(call("update_server", edit), "null");
    EXPECT_EQ(file.one("SELECT name FROM servers WHERE id=1"), "Home");

    // Server 99 doesn't exist either, so this reply shows that confirmation is checked before the
    // server is looked up.
    EXPECT_EQ(call("delete_archived_server", R"({"id": 99, "confirmed": false})"),
              "error: Confirm before deleting this server's history.");
    // Even when confirmed, a live server is not found by this command, which deletes archived ones
    // only.
    EXPECT_EQ(call("delete_archived_server", R"({"id": 1, "confirmed": true})"),
              "error: Server not found.");
    EXPECT_EQ(call("delete_archived_server", R"({"id": 3, "confirmed": true})"), "null");
    EXPECT_EQ(call("list_archived_servers"), "[]");
}

TEST_F(OpenProfileDispatchTest, BackupsAndTheApplication) {
    EXPECT_EQ(call("profile_needs_upgrade"), "false");
    // Upgrading a profile that is already current succeeds and leaves no backup, as the empty list
    // below shows.
    EXPECT_EQ(call("upgrade_profile"), "null");
    EXPECT_EQ(call("list_backups"), "[]");
    // The name of the database itself makes the whole selection invalid. A well-formed backup name
    // with no file behind it is reported under `failed` instead, and the command still succeeds.
    EXPECT_EQ(call("delete_backups", R"({"names": ["profile.db"], "confirmed": true})"),
              "error: Invalid backup selection.");
    EXPECT_EQ(call("delete_backups", R"({"names": ["profile.db.backup.1"], "confirmed": true})"),
              R"({"deleted":[],"failed":["profile.db.backup.1"]})");
    EXPECT_EQ(call("about"), R"({"version":"2.0.0","platform":"linux","arch":"x86_64"})");
    const std::string nickname = call("default_nickname");
    // The value depends on the machine that runs the test, so only its form is checked: null or a
    // JSON string.
    EXPECT_TRUE(nickname == "null" || nickname.front() == '"') << nickname;
}

TEST_F(OpenProfileDispatchTest, QuitAsksTheShellToExitWithCodeZero) {
    // Before start-up hands over the shell's exit there is nothing to stop.
    EXPECT_EQ(call("quit_app"), "null");
    std::vector<int> exit_codes;
    states.exit_application = [&](int code) { exit_codes.push_back(code); };
    EXPECT_EQ(call("quit_app"), "null");
    // Exactly one code was recorded, so the first call was not kept back and replayed once the
    // exit was set.
    EXPECT_EQ(exit_codes, std::vector<int>{0});
}

class WaitingProfileDispatchTest : protected WaitingFile, public ProfileDispatchTest {
protected:
    WaitingProfileDispatchTest() : ProfileDispatchTest(older.state()) {}
};

TEST_F(WaitingProfileDispatchTest, AnswersTheUpgradeSentenceUntilUpgraded) {
    EXPECT_EQ(call("profile_needs_upgrade"), "true");
    // The list mixes reading and writing commands, which all have to stop at the same sentence
    // until the upgrade is done.
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"list_servers", "{}"},
             {"load_history", R"({"id": 1, "buffer": "#vorn"})"},
             {"save_draft", R"({"id": 1, "buffer": "#vorn", "text": "x"})"},
             {"history_settings", "{}"},
         }) {
        EXPECT_EQ(call(name, body), "error: The local profile needs an upgrade.") << name;
    }
    EXPECT_EQ(call("upgrade_profile"), "null");
    EXPECT_EQ(call("profile_needs_upgrade"), "false");
    // The same dispatcher and state now serve the upgraded profile, and the server saved before
    // the upgrade is still there.
    EXPECT_NE(call("list_servers").find(R"("name":"Net")"), std::string::npos);
    // The upgrade left a backup behind, which the list now starts with.
    EXPECT_EQ(call("list_backups").find(R"([{"name":"profile.db.backup.)"), 0u);
}

}  // namespace
}  // namespace vorn
