/*
 * Feeds raw server lines to a ServerLineDriver and compares the session events that come out and,
 * where it matters, the text written back. The batch tests open a batch with BATCH +ref, tag its
 * lines with that reference and close it with BATCH -ref, so they show what a closed batch is
 * turned into. A driver keeps its session between feeds, so the order of lines counts, and a test
 * that needs a clean session builds a new driver. The single-line bouncer cases run from a table.
 */
#include "core/session/lines/batch_lines.hpp"

#include <gtest/gtest.h>

#include "core/irc/server_time.hpp"
#include "core/state/system_lines.hpp"
#include "tests/support/journal_test_support.hpp"
#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::message;
using test::ServerLineDriver;

SessionEvent answer(std::string request, std::string netid,
                    std::optional<std::string> error = std::nullopt) {
    return SessionEvent{BouncerAnswerEvent{std::move(request), std::move(netid), std::move(error)}};
}

TEST(BatchLines, AMultilineBatchBecomesOneMessageWithTheOpeningsTimeAndId) {
    ServerLineDriver driver;
    // A second in the past, so a message stamped with its time of arrival would not match.
    const std::int64_t sent = now_millis() - 1000;
    // The concat tag joins " and more" to "first" without a break, while "second" starts a new
    // line. Only the opening carries a time and an id, so those of the message must come from
    // there.
    const Events events = driver.feed_all({
        "@time=" + format_server_time(sent) + ";msgid=ml1 :alice!a@h BATCH +b draft/multiline #c",
        "@batch=b :alice!a@h PRIVMSG #c :first",
        "@batch=b;draft/multiline-concat :alice!a@h PRIVMSG #c : and more",
        "@batch=b :alice!a@h PRIVMSG #c :second",
        ":srv BATCH -b",
    });
    EXPECT_EQ(events, (Events{message("alice", "#c", "first and more\nsecond", sent, "ml1")}));
    EXPECT_EQ(driver.take_written(), "");
}

TEST(BatchLines, ANinthMultilineBatchArrivesLineByLine) {
    ServerLineDriver driver;
    // The batches b0 to b7 stay open without an event and use up the room for open multiline
    // batches, which makes b8 the one too many.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(driver.feed(":alice!a@h BATCH +b" + std::to_string(i) + " draft/multiline me"),
                  Events{});
    }
    // The two lines of b8 come out as separate events, each of its own kind. Turning b8 away must
    // not disturb b3, which was opened in time and still yields its notice.
    EXPECT_EQ(
        driver.feed_all({":alice!a@h BATCH +b8 draft/multiline me",
                         "@batch=b8 :alice!a@h PRIVMSG me :one",
                         "@batch=b8 :alice!a@h NOTICE me :two", "BATCH -b8",
                         "@batch=b3 :alice!a@h NOTICE me :three", "BATCH -b3"}),
        (Events{message("alice", "me", "one"),
                SessionEvent{NoticeEvent{"alice", "two", std::nullopt, std::nullopt, false}},
                SessionEvent{NoticeEvent{"alice", "three", std::nullopt, std::nullopt, false}}}));
}

// Builds one complete list batch: `count` networks numbered from 1, then one line in the removal
// form, then the close. A count of 3 gives the ids 1 to 3 with the names N1 to N3.
std::vector<std::string> network_lines(std::size_t count) {
    std::vector<std::string> lines = {":srv BATCH +n soju.im/bouncer-networks"};
    for (std::size_t i = 1; i <= count; ++i) {
        lines.push_back("@batch=n :srv BOUNCER NETWORK " + std::to_string(i) + " name=N" +
                        std::to_string(i));
    }
    // This id was not in the list, so its removal must leave no trace in the events.
    lines.push_back("@batch=n :srv BOUNCER NETWORK 99999 *");
    lines.push_back(":srv BATCH -n");
    return lines;
}

// Must stay in step with the lines built above: network(2) is id "2" with the name "N2".
BouncerNetwork network(std::size_t i) {
    return BouncerNetwork{std::to_string(i), {{"name", "N" + std::to_string(i)}}};
}

TEST(BatchLines, ABouncersNetworkListIsReportedWhole) {
    ServerLineDriver driver;
    driver.session().bouncer_control = true;
    EXPECT_EQ(driver.feed_all(network_lines(3)),
              (Events{SessionEvent{BouncerNetworksEvent{{network(1), network(2), network(3)}}}}));
}

TEST(BatchLines, ALongerNetworkListComesAsChangesOfTheFirstThousand) {
    ServerLineDriver driver;
    driver.session().bouncer_control = true;
    // Network 1001 is over the bound, so the first thousand come as single changes, and neither
    // the last one nor the removal of 99999 shows.
    const Events events = driver.feed_all(network_lines(1001));
    ASSERT_EQ(events.size(), 1000u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i], SessionEvent{BouncerNetworkChangedEvent{network(i + 1)}});
    }
    // Exactly 1000 networks still count as a whole list, even with the removal line behind them.
    // Using the same driver also shows that the overlong batch left nothing behind.
    const Events full = driver.feed_all(network_lines(1000));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(std::get<BouncerNetworksEvent>(full[0].payload).networks.size(), 1000u);
}

TEST(BatchLines, BouncerNotificationsAndAnswers) {
    struct Case {
        std::string line;
        // Becomes the session's bouncer_control. NETWORK lines yield an event only with it, while
        // answers to requests are reported without it too.
        bool bouncer_mode;
        Events events;
    };
    // Request names are reported in upper case however the server wrote them. A refused
    // CHANGENETWORK carries its id "3", but a refused ADDNETWORK has an empty id even where the
    // line names one. Failures of other commands become system messages, except those of
    // CHATHISTORY and JOIN, which give nothing here.
    const std::vector<Case> cases = {
        {":srv BOUNCER NETWORK 7 name=Seven",
         true,
         {SessionEvent{BouncerNetworkChangedEvent{{"7", {{"name", "Seven"}}}}}}},
        {":srv BOUNCER NETWORK 7 *", true, {SessionEvent{BouncerNetworkRemovedEvent{"7"}}}},
        {":srv BOUNCER NETWORK 7 name=Seven", false, {}},
        {":srv BOUNCER NETWORK", true, {}},
        {":srv BOUNCER addnetwork 8", false, {answer("ADDNETWORK", "8")}},
        {":srv BOUNCER CHANGENETWORK 8", true, {answer("CHANGENETWORK", "8")}},
        {":srv BOUNCER DELNETWORK", true, {}},
        {":srv BOUNCER LISTNETWORKS 8", true, {}},
        {":srv FAIL BOUNCER INVALID_ATTRIBUTE ADDNETWORK :Bad name",
         false,
         {answer("ADDNETWORK", "", "Bad name")}},
        {":srv FAIL BOUNCER INVALID_NETID ADDNETWORK 3 :No such network",
         false,
         {answer("ADDNETWORK", "", "No such network")}},
        {":srv FAIL BOUNCER INVALID_NETID changenetwork 3 :No such network",
         false,
         {answer("CHANGENETWORK", "3", "No such network")}},
        {":srv FAIL BOUNCER INVALID_NETID DELNETWORK :No such network",
         false,
         {answer("DELNETWORK", "", "No such network")}},
        {":srv FAIL BOUNCER UNKNOWN_COMMAND FOO :Unknown command",
         false,
         {system_message_event("*", "Unknown command")}},
        {":srv FAIL SETNAME INVALID_REALNAME :Realname is too long",
         false,
         {system_message_event("*", "Realname is too long")}},
        {":srv FAIL batch TIMEOUT :Batch timed out",
         false,
         {system_message_event("*", "Batch timed out")}},
        {":srv FAIL CHATHISTORY INVALID_TARGET CHATHISTORY bob :No history", false, {}},
        {":srv FAIL JOIN CHANNEL_FULL #c :Full", false, {}},
    };
    for (const auto& c : cases) {
        ServerLineDriver driver;
        driver.session().bouncer_control = c.bouncer_mode;
        EXPECT_EQ(driver.feed(c.line), c.events) << c.line;
    }
}

TEST(BatchLines, PrivateHistoryArrivesAsIfWrittenToUsNow) {
    ServerLineDriver driver("Vorn");
    // OldNick is the name we had when the lines were written, so played-back lines to it are
    // readdressed to Vorn, while our own line keeps alice as its target. The VERSION request and
    // the NICK line are left out. The ACTION literal is split after \x01 because A and C are hex
    // digits and would otherwise be read as part of the escape.
    const Events events = driver.feed_all({
        ":srv BATCH +h chathistory alice",
        "@batch=h;msgid=1 :alice!a@h PRIVMSG OldNick :hello",
        "@batch=h;msgid=2 :Vorn!v@h PRIVMSG alice :hi back",
        "@batch=h;msgid=3 :alice!a@h PRIVMSG OldNick :\x01VERSION\x01",
        "@batch=h;msgid=4 :alice!a@h PRIVMSG OldNick :\x01"
        "ACTION waves\x01",
        "@batch=h :alice!a@h NICK alice2",
        ":srv BATCH -h",
        ":alice!a@h PRIVMSG OldNick :live",
    });
    // The closing true marks a played-back message. The live line comes after the close, so it
    // keeps OldNick and is expected without the mark.
    EXPECT_EQ(events, (Events{message("alice", "Vorn", "hello", std::nullopt, "1", true),
                              message("Vorn", "alice", "hi back", std::nullopt, "2", true),
                              message("alice", "Vorn",
                                      "\x01"
                                      "ACTION waves\x01",
                                      std::nullopt, "4", true),
                              message("alice", "OldNick", "live")}));
    EXPECT_EQ(driver.take_written(), "") << "no answer to a request played back";
}

}  // namespace
}  // namespace vorn
