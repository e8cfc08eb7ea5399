/*
 * Checks how single server lines become session events, written answers and a session end. The
 * driver takes one raw line, returns the events it caused and hands over the written bytes through
 * take_written, which empties them, so an empty result proves that nothing was sent since the last
 * take. The CTCP window, the typing memory and the welcome time live in the driver's session.
 * Table tests therefore build a fresh driver for each message, while tests of repetition keep one
 * driver and move stored times back instead of sleeping.
 */
#include "core/session/lines/message_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/irc/server_time.hpp"
#include "core/state/system_lines.hpp"
#include "tests/support/journal_test_support.hpp"
#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::message;
using test::ServerLineDriver;

// A message to our own nickname keeps that nickname as its target, and a line without a source
// gets "*" as its sender. ACTION counts as a message, so its \x01 bytes stay in the text.
TEST(MessageLines, PrivateChannelAndServerMessages) {
    struct Case {
        std::string line;
        SessionEvent expected;
    };
    // The ACTION literals are split after \x01 because a hex escape takes every hex digit that
    // follows: in one piece, the A and C of ACTION would become part of the escape.
    const std::vector<Case> cases = {
        {":alice!a@h PRIVMSG #c :hello", message("alice", "#c", "hello")},
        {":alice!a@h PRIVMSG me :psst", message("alice", "me", "psst")},
        {":me!m@h PRIVMSG bob :our echo", message("me", "bob", "our echo")},
        {":hub.example PRIVMSG me :from a server", message("hub.example", "me", "from a server")},
        {"PRIVMSG me :from nowhere", message("*", "me", "from nowhere")},
        {":alice!a@h PRIVMSG #c :\x01"
         "ACTION waves\x01",
         message("alice", "#c",
                 "\x01"
                 "ACTION waves\x01")},
    };
    for (const auto& c : cases) {
        ServerLineDriver driver;
        EXPECT_EQ(driver.feed(c.line), (Events{c.expected})) << c.line;
        // For the ACTION case this also proves that it is not answered like a CTCP request.
        EXPECT_EQ(driver.take_written(), "") << c.line;
    }
}

TEST(MessageLines, ServerTimeMessageIdAndReplay) {
    ServerLineDriver driver;
    // Read once, so that all stamps below are offsets in milliseconds from the same moment.
    const std::int64_t now = now_millis();
    const auto stamped = [&](std::int64_t time) {
        return "@time=" + format_server_time(time) + ";msgid=m1 :alice!a@h PRIVMSG #c :x";
    };
    auto live = driver.feed(stamped(now - 1000));
    ASSERT_EQ(live.size(), 1u);
    const auto& fresh = std::get<MessageEvent>(live[0].payload);
    EXPECT_EQ(fresh.time, now - 1000);
    EXPECT_EQ(fresh.msgid, "m1");
    EXPECT_FALSE(fresh.replayed);

    // No welcome time is known yet, so age alone decides: one second old was live, two minutes old
    // counts as replayed.
    auto old = driver.feed(stamped(now - 120000));
    EXPECT_TRUE(std::get<MessageEvent>(old.at(0).payload).replayed);

    // Once the welcome's time is known, age no longer matters: only lines
    // before the welcome are history.
    driver.session().welcome_time = now - 300000;
    EXPECT_FALSE(std::get<MessageEvent>(driver.feed(stamped(now - 120000)).at(0).payload).replayed);
    EXPECT_TRUE(std::get<MessageEvent>(driver.feed(stamped(now - 400000)).at(0).payload).replayed);
    // Without a time tag there is no stamp to compare with the welcome, and the line counts as
    // live.
    EXPECT_FALSE(
        std::get<MessageEvent>(driver.feed(":alice!a@h PRIVMSG #c :x").at(0).payload).replayed);
}

TEST(MessageLines, CtcpRequestIsShownAndAnswered) {
    ServerLineDriver driver;
    // The request shows in the channel it was sent to, but the answer goes to the sender alone.
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG #c :\x01VERSION\x01"),
              (Events{system_message_event("#c", "← alice: VERSION")}));
    EXPECT_EQ(driver.take_written(), "NOTICE alice :\x01VERSION vorn\x01\r\n");

    // The command is matched in any case and shown in capitals, while the arguments come back
    // unchanged. A private request shows under the sender's name, not under ours.
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG me :\x01ping 123 abc\x01"),
              (Events{system_message_event("alice", "← alice: PING 123 abc")}));
    EXPECT_EQ(driver.take_written(), "NOTICE alice :\x01PING 123 abc\x01\r\n");

    // Our own request, echoed back by the server, is neither shown nor answered.
    EXPECT_EQ(driver.feed(":me!m@h PRIVMSG alice :\x01VERSION\x01"), (Events{}));
    EXPECT_EQ(driver.take_written(), "");
}

// The four reply settings silence their answers but not the shown request. CLIENTINFO has no such
// switch here, and its answer lists only what is still on: with all four off, ACTION and
// CLIENTINFO remain.
TEST(MessageLines, CtcpAnswersFollowTheSettingsAndClientInfoAlways) {
    ServerLineDriver driver;
    GeneralSettings off;
    off.reply_version = off.reply_time = off.reply_ping = off.reply_source = false;
    replace_settings(driver.settings(), off);
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG me :\x01VERSION\x01").size(), 1u);
    EXPECT_EQ(driver.take_written(), "");
    // The literal is split after \x01 because the c of "clientinfo" is a hex digit and would join
    // the escape.
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG me :\x01"
                          "clientinfo\x01"),
              (Events{system_message_event("alice", "← alice: CLIENTINFO")}));
    EXPECT_EQ(driver.take_written(),
              "NOTICE alice :\x01"
              "CLIENTINFO ACTION CLIENTINFO\x01\r\n");
}

TEST(MessageLines, AtMostThreeCtcpAnswersPerWindowAndEveryRequestShown) {
    ServerLineDriver driver;
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
        shown += static_cast<int>(driver
                                      .feed(":alice!a@h PRIVMSG me :\x01"
                                            "TIME\x01")
                                      .size());
    }
    EXPECT_EQ(shown, 4);
    const std::string written = driver.take_written();
    // Answers are counted by their line ends, because the text of a TIME answer depends on the
    // clock. Four requests give four shown lines but three answers.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);
    // Ten seconds into the window a new one opens.
    driver.session().ctcp_window.start -= kCtcpWindow;
    // With the start moved back by the full window length, the spent count no longer applies and
    // this request is answered at once.
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG me :\x01PING 1\x01").size(), 1u);
    EXPECT_EQ(driver.take_written(), "NOTICE alice :\x01PING 1\x01\r\n");
}

TEST(MessageLines, AnIgnoredSenderYieldsNothing) {
    ServerLineDriver driver;
    // The entry is spelled "Troll" and the sender "troll": nicknames are compared without regard
    // to case.
    driver.ignore_list().replace({IgnoreEntry{"Troll", ""}});
    // An ignored request is neither shown nor answered, unlike one that merely exceeds the answer
    // limit.
    EXPECT_EQ(driver.feed(":troll!t@h PRIVMSG me :\x01VERSION\x01"), (Events{}));
    EXPECT_EQ(driver.feed(":troll!t@h NOTICE #c :hi"), (Events{}));
    EXPECT_EQ(driver.take_written(), "");
    EXPECT_EQ(driver.feed(":alice!a@h PRIVMSG me :hi").size(), 1u);
}

// Where a notice goes depends on its source and target. A status prefix is dropped, so "@#c" lands
// in #c; notices from a server or from no source go to "*"; a private one from a user becomes a
// NoticeEvent; our own echo is a plain message. A CTCP reply becomes a system line, and a PING
// stamp that lies in the future is shown as it came, since no round trip can be worked out from
// it.
TEST(MessageLines, NoticesGoToExactlyOneEvent) {
    struct Case {
        std::string line;
        SessionEvent expected;
    };
    const std::vector<Case> cases = {
        {":alice!a@h NOTICE @#c :ops only", message("alice", "#c", "ops only")},
        {":alice!a@h NOTICE #c :all", message("alice", "#c", "all")},
        {":hub.example NOTICE me :server says", message("hub.example", "*", "server says")},
        {"NOTICE * :no source", message("*", "*", "no source")},
        {":alice!a@h NOTICE me :private",
         SessionEvent{NoticeEvent{"alice", "private", std::nullopt, std::nullopt, false}}},
        {":me!m@h NOTICE bob :our echo", message("me", "bob", "our echo")},
        {":alice!a@h NOTICE me :\x01VERSION other 1.0\x01",
         system_message_event("alice", "← alice: VERSION other 1.0")},
        {":alice!a@h NOTICE #c :\x01PING 99999999999999\x01",
         system_message_event("#c", "← alice: PING 99999999999999")},
    };
    for (const auto& c : cases) {
        ServerLineDriver driver;
        EXPECT_EQ(driver.feed(c.line), (Events{c.expected})) << c.line;
        // Nothing is written even for the CTCP replies: answering a NOTICE could make two clients
        // answer each other without end.
        EXPECT_EQ(driver.take_written(), "") << c.line;
    }
}

TEST(MessageLines, CtcpPingReplyShowsTheRoundTrip) {
    ServerLineDriver driver;
    // The stamp is in milliseconds and 1.5 seconds old, so the reply must show at least 1.50.
    const std::int64_t sent = now_millis() - 1500;
    auto events = driver.feed(":alice!a@h NOTICE me :\x01PING " + std::to_string(sent) + "\x01");
    // The reply is read some time after the stamp was made, and on a loaded
    // machine that time is not small: the round trip shown lies between the
    // stamp's age before the read and its age after it.
    const double age_after = static_cast<double>(now_millis() - sent) / 1000.0;
    // ASSERT stops the test here, because the next line indexes the first event.
    ASSERT_EQ(events.size(), 1u);
    const auto& text = std::get<MessageEvent>(events[0].payload).text;
    const std::string_view prefix = "← alice: PING ";
    const std::string_view suffix = " seconds";
    ASSERT_TRUE(text.starts_with(prefix) && text.ends_with(suffix)) << text;
    const std::string shown =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // In "1.50" the point is at index 1 and the size is 4, so the point must sit at size minus 3.
    ASSERT_EQ(shown.find('.'), shown.size() - 3) << text;  // two decimals
    EXPECT_GE(std::stod(shown), 1.5) << text;
    // Rounding to two decimals can raise the value by up to 0.005, for example 1.506 to 1.51,
    // hence the allowance on the upper bound.
    EXPECT_LE(std::stod(shown), age_after + 0.005) << text;
}

TEST(MessageLines, TypingNotificationsAreThrottledPerState) {
    ServerLineDriver driver;
    const auto typing = [](std::string_view state) {
        return "@+typing=" + std::string(state) + " :alice!a@h TAGMSG #c";
    };
    const SessionEvent active{TypingEvent{"alice", "#c", Typing::Active}};
    EXPECT_EQ(driver.feed(typing("active")), (Events{active}));
    // The same state again within kTypingRepeatAfter is held back; the change to paused below
    // passes at once.
    EXPECT_EQ(driver.feed(typing("active")), (Events{}));
    EXPECT_EQ(driver.feed(typing("paused")),
              (Events{SessionEvent{TypingEvent{"alice", "#c", Typing::Paused}}}));
    // Moving the stored time back by the whole interval stands in for a two-second wait. Only
    // alice has typed so far, so the first entry is hers.
    driver.session().typing_seen.begin()->second.at -= kTypingRepeatAfter;
    EXPECT_EQ(driver.feed(typing("paused")).size(), 1u);
    // A message ends the typing state, so the same state passes again.
    driver.feed(":alice!a@h PRIVMSG #C :done typing");
    // The message named #C and the notification names #c: both must fold to the same key for the
    // memory to be cleared.
    EXPECT_EQ(driver.feed(typing("paused")).size(), 1u);

    // Each of these four yields nothing for its own reason: our own echo, a line inside a batch,
    // an unknown state and a missing target. Bob has no earlier notification, so throttling cannot
    // be the cause.
    EXPECT_EQ(driver.feed("@+typing=active :me!m@h TAGMSG #c"), (Events{}));
    EXPECT_EQ(driver.feed("@+typing=active;batch=b1 :bob!b@h TAGMSG #c"), (Events{}));
    EXPECT_EQ(driver.feed("@+typing=sleeping :bob!b@h TAGMSG #c"), (Events{}));
    EXPECT_EQ(driver.feed("@+typing=active :bob!b@h TAGMSG"), (Events{}));
}

TEST(MessageLines, TypingMemoryStaysBounded) {
    ServerLineDriver driver;
    // Every sender is new, so 1005 different notifications arrive. In a normal run none of them
    // reaches kTypingStaleAfter, so dropping stale entries alone would not be enough to keep the
    // limit.
    for (std::size_t i = 0; i < kTypingSeenLimit + 5; ++i) {
        driver.feed("@+typing=active :n" + std::to_string(i) + "!a@h TAGMSG #c");
    }
    EXPECT_LE(driver.session().typing_seen.size(), kTypingSeenLimit);
}

TEST(MessageLines, RedactionsAndReadMarkers) {
    ServerLineDriver driver;
    EXPECT_EQ(driver.feed(":alice!a@h REDACT #c m1 :oops"),
              (Events{SessionEvent{RedactedEvent{"alice", "#c", "m1"}}}));
    // Without a message id there is nothing to redact, and the line is dropped.
    EXPECT_EQ(driver.feed(":alice!a@h REDACT #c"), (Events{}));
    struct Case {
        std::string line;
        Events expected;
    };
    // "*" means that no marker is set and is still reported, as a marker without a time. An
    // unreadable time, a key other than "timestamp" and a wrong number of parameters produce no
    // event.
    const std::vector<Case> cases = {
        {"MARKREAD #c *", {SessionEvent{ReadMarkerEvent{"#c", std::nullopt}}}},
        {"MARKREAD #c timestamp=2026-01-02T03:04:05.678Z",
         {SessionEvent{ReadMarkerEvent{"#c", parse_server_time("2026-01-02T03:04:05.678Z")}}}},
        {"MARKREAD #c timestamp=yesterday", {}},
        {"MARKREAD #c stamp=2026-01-02T03:04:05.678Z", {}},
        {"MARKREAD #c", {}},
        {"MARKREAD #c * extra", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver.feed(c.line), c.expected) << c.line;
    }
}

TEST(MessageLines, PingIsAnsweredAndErrorEndsTheSession) {
    ServerLineDriver driver;
    driver.feed("PING :token 1");
    // The token keeps its space because it goes back as the trailing parameter. A PING without a
    // token is answered with an empty one.
    EXPECT_EQ(driver.take_written(), "PONG :token 1\r\n");
    driver.feed("PING");
    EXPECT_EQ(driver.take_written(), "PONG :\r\n");
    EXPECT_EQ(driver.ended(), std::nullopt);
    // With "PONG :" and the line end, 600 characters would make a line of 608 bytes, past the 512
    // of an IRC line. The session ends instead of sending a shortened token, which would not
    // match.
    driver.feed(std::string("PING :") + std::string(600, 'x'));
    EXPECT_EQ(driver.ended(), "invalid PING token");
    driver.feed("ERROR :Closing link");
    EXPECT_EQ(driver.ended(), "The server closed the connection: Closing link");
}

// An ERROR with nothing to quote ends the session as a plain closed
// connection, never with an empty quote after the colon.
TEST(MessageLines, AnErrorWithoutTextEndsAsAClosedConnection) {
    // Only the last parameter is quoted: "ERROR first :" has an empty one, so "first" is not used
    // in its place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ERROR", "The server closed the connection."},
        {"ERROR :", "The server closed the connection."},
        {":irc.example ERROR", "The server closed the connection."},
        {"ERROR first :", "The server closed the connection."},
        {"ERROR first :Closing link", "The server closed the connection: Closing link"},
    };
    for (const auto& [line, ended] : cases) {
        ServerLineDriver driver;
        EXPECT_EQ(driver.feed(line), Events{}) << line;
        EXPECT_EQ(driver.ended(), ended) << line;
    }
}

TEST(MessageLines, TheBotTagMarksASenderOnce) {
    ServerLineDriver driver;
    MemberUpdate bot;
    bot.nickname = "helper";
    bot.bot = true;
    // The member update comes before the message, so the sender is already marked as a bot when
    // the message arrives. The second line brings nothing new about the member, and only its
    // message is reported.
    EXPECT_EQ(driver.feed("@bot :helper!h@h PRIVMSG #c :beep"),
              (Events{SessionEvent{MemberUpdatesEvent{{bot}}}, message("helper", "#c", "beep")}));
    EXPECT_EQ(driver.feed("@bot :helper!h@h PRIVMSG #c :beep"),
              (Events{message("helper", "#c", "beep")}));
}

}  // namespace
}  // namespace vorn
