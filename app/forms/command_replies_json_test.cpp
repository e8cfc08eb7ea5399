// Golden texts of every reply record, lists of them, and the rule replies.
#include "app/forms/command_replies_json.hpp"

#include <gtest/gtest.h>

#include "tests/support/golden_texts.hpp"

namespace vorn {
namespace {

// The details object of a server whose ServerDetails keeps its initial values: empty lists and
// texts, regain off, and null for proxy and websocket. The saved_server_plain case splices it in
// between casemapping and parentId, so a new or reordered member of the details must be changed
// here and also in saved_server_network, which spells out its own.
constexpr std::string_view kEmptyDetails =
    R"({"altNicknames":[],"username":"","realname":"","autojoin":[],"onConnect":[],"regain":false,"trustedRoots":[],"trustedCertificates":[],"proxy":null,"websocket":null})";

// A default-built GeneralSettings. It pins the default values as well as the key names and their
// order, so changing one default fails general_settings_reply until this text follows.
constexpr std::string_view kDefaultSettingsJson =
    R"({"showJoin":true,"showPart":true,"showQuit":true,"showKick":true,"showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,"replySource":true,"keepRunning":false,"notifyDirect":true,"notifyMentions":true,"notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,"checkUpdates":false})";

// The sparse case: members not set here keep the record's defaults, which the expected text shows
// as autoconnect false, casemapping "rfc1459" and null for both certificate paths, parentId and
// netid.
SavedServer plain_server() {
    SavedServer server;
    server.id = 1;
    server.name = "Libera";
    server.host = "irc.example";
    server.port = 6697;
    server.nickname = "me";
    server.tls = true;
    // Raised so that a writer that began to emit this member would change the expected texts of
    // both servers, since network() starts from this one.
    server.details_unreadable = true;  // never sent
    return server;
}

// The filled case: the members plain_server() leaves at their defaults, and those of the details,
// get values of their own, so a key that is dropped or bound to the wrong member shows in the
// text. Name, host, port, nickname and tls are taken over from plain_server().
SavedServer network() {
    SavedServer server = plain_server();
    server.id = 9;
    server.autoconnect = true;
    server.client_cert_path = "/c.pem";
    server.client_key_path = "/k.pem";
    server.casemapping = Casemapping::Ascii;
    server.details.alt_nicknames = {"me_"};
    server.details.username = "u";
    server.details.realname = "R";
    server.details.autojoin = {"#a", "#b"};
    server.details.on_connect = {"/msg x y"};
    server.details.regain = true;
    server.details.trusted_roots = {TrustedRoot{"ZGVy", "AA:BB"}};
    server.details.trusted_certificates = {"CC:DD"};
    // Filled by position: kind, host, port, username. Host "p" and username "pu" differ so that
    // swapping the two would show.
    server.details.proxy = ProxySettings{ProxyKind::Http, "p", 8080, "pu"};
    server.details.websocket = "/ws";
    server.parent_id = 1;
    server.netid = "n7";
    return server;
}

// Each row builds a reply, turns it into text through serialize_reply and compares that with a
// text written by hand. Since serialize_reply finds the writer by the record's type, a row tests
// the write_json hook together with the writer behind it. Key order counts, as whole texts are
// compared.
TEST(CommandRepliesJson, GoldenTextOfEveryRecord) {
    // Left at its defaults, where connected is true and the age of the list is absent, hence
    // "updatedSecondsAgo":null rather than 0.
    ChannelListStatus idle;
    // Filled by position: state, total, supportsList, connected, stalled, age in seconds, entries.
    // The total is 2 although one entry follows, which shows that it is written as given and not
    // counted from the list.
    ChannelListStatus updated{
        ChannelListState::Updated, 2, true, true, false, 30, {ChannelListEntry{"#a", 12, "topic"}}};
    // One switch away from the defaults. The case that uses it also carries an error, and so
    // proves that the settings are sent in full beside an error text.
    GeneralSettings changed;
    changed.keep_running = true;
    // The texts are produced while this array is being built, so the replies are all serialized
    // before the first comparison. The three sent_ rows with a record show why the id alone is not
    // enough: it is null both when an echo is expected and when storing failed, and the two flags
    // tell these apart. Rows that wrap a record in a vector cover the list form as well.
    const struct {
        std::string name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"autoconnect",
         serialize_reply(std::vector<AutoconnectOutcome>{{1, {}}, {2, "Server not found."}}),
         R"([{"id":1,"error":null},{"id":2,"error":"Server not found."}])"},
        {"autoconnect_again", serialize_reply(std::vector<AutoconnectOutcome>{}), "[]"},
        {"server_removed", serialize_reply(ServerRemoved{true}), R"({"credentialsDeleted":true})"},
        {"sent_stored", serialize_reply(SentMessage{42, false, "alice", false}),
         R"([42,false,"alice",false])"},
        {"sent_echoed", serialize_reply(SentMessage{std::nullopt, false, "alice", true}),
         R"([null,false,"alice",true])"},
        {"sent_not_stored", serialize_reply(SentMessage{std::nullopt, true, "alice", false}),
         R"([null,true,"alice",false])"},
        {"multiline_not_as_one", serialize_reply(std::optional<SentMessage>()), "null"},
        {"saved_server_plain", serialize_reply(plain_server()),
         R"({"id":1,"name":"Libera","host":"irc.example","port":6697,"nickname":"me","tls":true,"autoconnect":false,"clientCertPath":null,"clientKeyPath":null,"casemapping":"rfc1459","details":)" +
             std::string(kEmptyDetails) + R"(,"parentId":null,"netid":null})"},
        {"saved_server_network", serialize_reply(std::vector<SavedServer>{network()}),
         R"([{"id":9,"name":"Libera","host":"irc.example","port":6697,"nickname":"me","tls":true,"autoconnect":true,"clientCertPath":"/c.pem","clientKeyPath":"/k.pem","casemapping":"ascii","details":{"altNicknames":["me_"],"username":"u","realname":"R","autojoin":["#a","#b"],"onConnect":["/msg x y"],"regain":true,"trustedRoots":[{"der":"ZGVy","sha256":"AA:BB"}],"trustedCertificates":["CC:DD"],"proxy":{"kind":"http","host":"p","port":8080,"username":"pu"},"websocket":"/ws"},"parentId":1,"netid":"n7"}])"},
        {"proxy_settings", serialize_reply(ProxySettings{}),
         R"({"kind":"none","host":"","port":0,"username":""})"},
        {"trusted_roots", serialize_reply(std::vector<TrustedRoot>{{"ZA==", "01:02"}}),
         R"([{"der":"ZA==","sha256":"01:02"}])"},
        {"history", serialize_reply(std::vector<HistoryMessage>{{3, "bob", "hi", 1700000000}}),
         R"([{"id":3,"sender":"bob","text":"hi","createdAt":1700000000}])"},
        {"feed", serialize_reply(std::vector<FeedMessage>{{4, 1, "#c", "bob", "me!", 1700000001}}),
         R"([{"id":4,"serverId":1,"buffer":"#c","sender":"bob","text":"me!","createdAt":1700000001}])"},
        {"saved_sign_in", serialize_reply(SavedSignIn{true, false, true}),
         R"({"sasl":true,"serverPassword":false,"clientCertificate":true})"},
        {"general_settings_reply",
         serialize_reply(GeneralSettingsReply{GeneralSettings{}, {}, false, true}),
         R"({"settings":)" + std::string(kDefaultSettingsJson) +
             R"(,"error":null,"trayMissing":false,"updatesSupported":true})"},
        {"general_settings_reply_error",
         serialize_reply(GeneralSettingsReply{changed, "The saved General settings are unreadable.",
                                              true, false}),
         R"({"settings":{"showJoin":true,"showPart":true,"showQuit":true,"showKick":true,"showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,"replySource":true,"keepRunning":true,"notifyDirect":true,"notifyMentions":true,"notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,"checkUpdates":false},"error":"The saved General settings are unreadable.","trayMissing":true,"updatesSupported":false})"},
        {"about", serialize_reply(AboutInfo{"2.0.0", "linux", "x86_64"}),
         R"({"version":"2.0.0","platform":"linux","arch":"x86_64"})"},
        {"cleared", serialize_reply(ClearedMessages{12, 400}), R"({"count":12,"throughId":400})"},
        {"cleared_nothing", serialize_reply(ClearedMessages{0, {}}),
         R"({"count":0,"throughId":null})"},
        {"history_settings", serialize_reply(HistorySettings{true, 90, true}),
         R"({"enabled":true,"retentionDays":90,"cleanupConfirmed":true})"},
        {"history_settings_unlimited", serialize_reply(HistorySettings{false, {}, false}),
         R"({"enabled":false,"retentionDays":null,"cleanupConfirmed":false})"},
        {"deleted_backups", serialize_reply(DeletedBackups{{"a.backup.1"}, {}}),
         R"({"deleted":["a.backup.1"],"failed":[]})"},
        {"backups", serialize_reply(std::vector<BackupFile>{{"a.failed.2", "failed", 4096}}),
         R"([{"name":"a.failed.2","kind":"failed","bytes":4096}])"},
        {"ignores", serialize_reply(std::vector<IgnoreEntry>{{"bob", ""}, {"eve", "#c"}}),
         R"([{"nick":"bob","channel":""},{"nick":"eve","channel":"#c"}])"},
        {"channel_list_idle", serialize_reply(idle),
         R"({"status":"idle","total":0,"supportsList":false,"connected":true,"stalled":false,"updatedSecondsAgo":null,"entries":[]})"},
        {"channel_list_updated", serialize_reply(updated),
         R"({"status":"updated","total":2,"supportsList":true,"connected":true,"stalled":false,"updatedSecondsAgo":30,"entries":[{"channel":"#a","users":12,"topic":"topic"}]})"},
    };
    for (const auto& c : cases) {
        // The row named "about" is passed on as "reply_about". Keep the row names distinct so that
        // each text has a name of its own.
        test::expect_golden("reply_" + c.name, c.text, c.expected);
    }
}

TEST(CommandRepliesJson, GoldenTextOfRuleReplies) {
    // The text of a scope without channels, servers or criteria. It stands for include and exclude
    // alike, as both have the same form.
    const std::string empty_scope = R"({"channels":[],"servers":[],"criteria":[]})";
    const auto mention = respond_mention_rules(MentionRules{});
    // An assertion that ends the test, because the next statement dereferences the result and must
    // not run on a failed one.
    ASSERT_TRUE(mention);
    test::expect_golden("reply_mention_rules_default", *mention,
                        R"({"nickname":{"include":)" + empty_scope + R"(,"exclude":)" +
                            empty_scope + R"(,"caseInsensitive":true},"matches":[]})");
    // Monitor rules have include and exclude at the top level, without the nickname object and the
    // matches list of the mention rules.
    const auto monitor = respond_monitor_rules(MonitorRules{});
    ASSERT_TRUE(monitor);
    test::expect_golden("reply_monitor_rules_default", *monitor,
                        R"({"include":)" + empty_scope + R"(,"exclude":)" + empty_scope + "}");

    MentionRules rules;
    // Read the braces as words, caseInsensitive, include, exclude. The include scope holds channel
    // "#c", server "*" and one criterion with user "bob", no channels and server "s"; the last
    // empty braces are the exclude scope. The nickname part keeps its defaults, so the text has
    // caseInsensitive true there and false in the word rule.
    rules.matches = {
        WordRule{{"vorn"}, false, Inclusivities{{"#c"}, {"*"}, {Criterion{{"bob"}, {}, "s"}}}, {}}};
    const auto full = respond_mention_rules(rules);
    ASSERT_TRUE(full);
    test::expect_golden(
        "reply_mention_rules_words", *full,
        R"({"nickname":{"include":)" + empty_scope + R"(,"exclude":)" + empty_scope +
            R"(,"caseInsensitive":true},"matches":[{"words":["vorn"],"caseInsensitive":false,"include":{"channels":["#c"],"servers":["*"],"criteria":[{"users":["bob"],"channels":[],"server":"s"}]},"exclude":)" +
            empty_scope + "}]}");

    // A failed body takes the other path: no object is written, and the result stays a failure.
    const auto failed =
        respond_monitor_rules(fail("The saved channel monitor settings are unreadable."));
    ASSERT_FALSE(failed);
    // The whole message is compared, so a prefix, quotes or a JSON wrapper around it would fail
    // here.
    EXPECT_EQ(failed.error().message, "The saved channel monitor settings are unreadable.");
}

}  // namespace
}  // namespace vorn
