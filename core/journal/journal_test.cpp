// Scripted event sequences through a journal over a real profile file: the
// exact envelopes subscribers receive and the exact rows the profile keeps.
#include "core/journal/journal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/irc/services_password.hpp"
#include "core/profile/history/message_history.hpp"
#include "core/profile/servers/ignores.hpp"
#include "core/state/system_lines.hpp"
#include "tests/support/journal_test_support.hpp"

namespace vorn {
namespace {

using test::connection_ended;
using test::JournalHarness;
using test::kJournalNowMs;
using test::kTestNowSeconds;
using test::line;
using test::message;
using test::noted;
using test::numbered;

// Rows hold created_at in whole seconds while published events carry milliseconds, so expected
// rows are built with kNow and expected envelopes with kJournalNowMs.
const std::string kNow = std::to_string(kTestNowSeconds);

// A notice sent without a time is expected back stamped with kJournalNowMs. The journal publishes
// notices as message events, which is why the tests below expect message(...) for what they send
// with notice(...).
SessionEvent notice(std::string sender, std::string text,
                    std::optional<std::int64_t> time = std::nullopt,
                    std::optional<std::string> msgid = std::nullopt) {
    return SessionEvent{
        NoticeEvent{std::move(sender), std::move(text), time, std::move(msgid), false}};
}

SessionEvent joined(std::string channel) {
    return SessionEvent{JoinedEvent{std::move(channel)}};
}

Member member(std::string nickname, std::string user = {}, std::string host = {}) {
    return Member{std::move(nickname), "", std::move(user), std::move(host), false, false, ""};
}

SessionEvent members(std::string channel, std::vector<Member> list) {
    return SessionEvent{MembersEvent{std::move(channel), std::move(list)}};
}

// A notice names its sender but no target, so the journal has to choose one. If the sender already
// has a conversation in the profile, the notice is published as a message to our nickname and
// filed in that conversation; otherwise it goes to the server buffer "*".
TEST(JournalTest, NoticesGoToTheSendersConversationOrTheServerBuffer) {
    JournalHarness journal;
    // This row is what makes alice a known conversation; the later notice from "Alice" matches it
    // despite the capital. It also takes id 1, so the two notices get ids 2 and 3.
    journal.profile().add_line(1, "alice", "alice", "earlier", kTestNowSeconds - 100);
    journal.start();
    journal.send({notice("Alice", "hi me", std::nullopt, "n1"), notice("carol", "hi me", 1234567)});
    EXPECT_EQ(journal.close(),
              numbered({noted(message("Alice", "me", "hi me", kJournalNowMs, "n1"), 2),
                        noted(message("carol", "*", "hi me", 1234567), 3), connection_ended()}));
    EXPECT_EQ(journal.last_end(), BatchKind::Closed);
    // The buffer is the folded name "alice" while the sender column keeps "Alice" as it came. The
    // time of carol's notice, 1234567 ms, is cut to second 1234 in the row but published whole.
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{
                  "1|alice|alice|earlier|" + std::to_string(kTestNowSeconds - 100) + "|-",
                  "2|alice|Alice|hi me|" + kNow + "|n1", "3|*|carol|hi me|1234|-"}));
}

// Sent one after another, or already queued and so stored in one transaction.
TEST(JournalTest, MessagesAreStoredFlaggedAndDeduplicated) {
    // The expectations below are shared by both ways of arrival, so a difference between storing a
    // line alone and storing it within a run shows up as a failure of one of the two passes.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "sent");
        JournalHarness journal;
        journal.profile().sql(
            "UPDATE history_settings SET retention_days=90, cleanup_confirmed=1;");
        // 91 days before the test clock, one day past the 90 days of history set above, and in
        // milliseconds as events carry it.
        const std::int64_t old_ms = (kTestNowSeconds - 91 * 86400) * 1000;
        // The msgid "m1" comes three times, but just the second is a duplicate: the third is a
        // private line, which belongs to bob's conversation and not to #c, so the same msgid is
        // free there.
        const std::vector<SessionEvent> events{
            message("bob", "#c", "hey ME", std::nullopt, "m1"),
            message("bob", "#c", "hey ME", std::nullopt, "m1", true),  // history sent again
            message("bob", "Me", "psst me", std::nullopt, "m1"),  // private: bob's conversation
            message("me", "bob", "hi me"),                        // our own echo
            message("*", "ME", "note"),
            message("bob", "#c", ""),
            message("bob", "#c", "old me", old_ms, "m9", true),  // replayed beyond retention
            message("bob", "#c", "old me", old_ms, "m10"),       // live, with an old time
        };
        if (queued) {
            journal.start_queued(events);
        } else {
            journal.start();
            journal.send(events);
        }
        // Eight events give six lines. The repeated m1 and the replayed line beyond retention
        // vanish without an envelope, while the live line with the same old time is still
        // published: it has no id, yet is not marked as failed, because not keeping it is the
        // retention rule at work. The empty line is refused by the store and does count as failed.
        // Of the last two flags, the first is set on channel lines that hold our nickname in
        // either case ("hey ME", "old me") and stays off for the private "psst me"; the second is
        // set on bob's channel lines.
        EXPECT_EQ(
            journal.close(),
            numbered({
                noted(message("bob", "#c", "hey ME", kJournalNowMs, "m1"), 1, false, true, true),
                // The ignored duplicate used up id 2.
                noted(message("bob", "Me", "psst me", kJournalNowMs, "m1"), 3),
                noted(message("me", "bob", "hi me", kJournalNowMs), 4),
                noted(message("*", "ME", "note", kJournalNowMs), 5),
                noted(message("bob", "#c", "", kJournalNowMs), std::nullopt, true, false, true),
                noted(message("bob", "#c", "old me", old_ms, "m10"), std::nullopt, false, true,
                      true),
                connection_ended(),
            }));
        // A private line is filed under the other party, so what bob sends us and what we send him
        // share the buffer "bob". The line from "*" has no such party and is filed under its
        // folded target, "me". The refused line and the two old ones leave no row.
        EXPECT_EQ(journal.lines(),
                  (std::vector<std::string>{
                      "1|#c|bob|hey ME|" + kNow + "|m1", "3|bob|bob|psst me|" + kNow + "|m1",
                      "4|bob|me|hi me|" + kNow + "|-", "5|me|*|note|" + kNow + "|-"}));
    }
}

// A line keeps its server's time unless that time is later than our clock,
// and the profile keeps the second of the time it is published with: one
// value from the journal to the page, however the line comes.
TEST(JournalTest, ALineIsPublishedAndStoredWithOneTimeNoLaterThanTheClock) {
    // The published field is in milliseconds; the expected row is derived from it by dividing by
    // 1000, so a case can't state two times that disagree.
    struct Case {
        const char* what;
        SessionEvent event;
        std::int64_t published;
    };
    // 90 seconds before the clock.
    const std::int64_t past = kJournalNowMs - 90'000;
    // Half a second ahead may fall in the same stored second as the clock, so that case rests on
    // the published milliseconds; 1.5 s ahead would show in the row as well. The replayed lines
    // carry msgids of their own so that neither is dropped as a duplicate, and the two notices
    // show that the limit holds for lines which began as notices too.
    const std::vector<Case> cases = {
        {"no time", message("bob", "#c", "no time"), kJournalNowMs},
        {"ahead within the second", message("bob", "#c", "ahead", kJournalNowMs + 500),
         kJournalNowMs},
        {"1.5 s ahead", message("bob", "#c", "ahead", kJournalNowMs + 1'500), kJournalNowMs},
        {"30 s ahead", message("bob", "#c", "ahead", kJournalNowMs + 30'000), kJournalNowMs},
        {"the clock's own time", message("bob", "#c", "now", kJournalNowMs), kJournalNowMs},
        {"in the past", message("bob", "#c", "past", past), past},
        {"replayed ahead", message("bob", "#c", "ahead", kJournalNowMs + 1'500, "r1", true),
         kJournalNowMs},
        {"replayed in the past", message("bob", "#c", "past", past, "r2", true), past},
        {"a notice ahead", notice("bob", "ahead", kJournalNowMs + 1'500), kJournalNowMs},
        {"a notice in the past", notice("bob", "past", past), past},
    };
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "sent");
        JournalHarness journal;
        std::vector<SessionEvent> events;
        for (const Case& c : cases) {
            events.push_back(c.event);
        }
        if (queued) {
            journal.start_queued(events);
        } else {
            journal.start();
            journal.send(events);
        }
        const std::vector<EventEnvelope> published = journal.close();
        // Ordered by id, which is the order of storing, so that row i belongs to case i.
        const std::vector<std::string> saved =
            journal.profile().rows("SELECT created_at FROM messages ORDER BY id");
        // One envelope for each case and one for the end of the connection. The size checks are
        // ASSERTs because the loop below indexes both lists by case.
        ASSERT_EQ(published.size(), cases.size() + 1);
        // Several cases end up with the same sender, text and limited time, "ahead" at the clock's
        // time, and each still has its own row: lines without a msgid are not taken for duplicates
        // just because they look alike.
        ASSERT_EQ(saved.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            // std::get throws if the payload is of another kind, so a notice that was not turned
            // into a message would end the test here.
            const auto& line = std::get<MessageEvent>(published[i].stored.event.payload);
            EXPECT_EQ(line.time, cases[i].published);
            // The division drops the milliseconds: a published time of 1999 ms would be expected
            // in the row as second 1.
            EXPECT_EQ(saved[i], std::to_string(cases[i].published / 1000));
        }
    }
}

// A password typed to NickServ is kept out of the saved line, both when the
// line is our own copy and when the server echoes it; the published line and
// everything else about it stay as they were.
TEST(JournalTest, APasswordSentToNickServIsMaskedInTheSavedLine) {
    JournalHarness journal;
    journal.start();
    // The service name is matched in either case. "HELP IDENTIFY" only mentions the command, and
    // the last line comes from NickServ and is not ours, so both must be saved as they are.
    journal.send({message("me", "NickServ", "IDENTIFY hunter2"),
                  message("me", "nickserv", "identify me hunter2", std::nullopt, "e1"),
                  message("me", "NickServ", "HELP IDENTIFY"),
                  message("NickServ", "me", "IDENTIFY hunter2")});
    // Subscribers get the text as typed, password included; the mask is applied to what is written
    // to the profile, not to the event itself.
    EXPECT_EQ(
        journal.close(),
        numbered({noted(message("me", "NickServ", "IDENTIFY hunter2", kJournalNowMs), 1),
                  noted(message("me", "nickserv", "identify me hunter2", kJournalNowMs, "e1"), 2),
                  noted(message("me", "NickServ", "HELP IDENTIFY", kJournalNowMs), 3),
                  noted(message("NickServ", "me", "IDENTIFY hunter2", kJournalNowMs), 4),
                  connection_ended()}));
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{"1|nickserv|me|IDENTIFY ********|" + kNow + "|-",
                                        "2|nickserv|me|identify me ********|" + kNow + "|e1",
                                        "3|nickserv|me|HELP IDENTIFY|" + kNow + "|-",
                                        "4|nickserv|NickServ|IDENTIFY hunter2|" + kNow + "|-"}));
    // Asks the table directly, so the check does not depend on how the listing above is laid out.
    // The sender condition is needed because NickServ's own line keeps the word.
    EXPECT_EQ(journal.profile().rows("SELECT count(*) FROM messages WHERE text LIKE '%hunter2%' "
                                     "AND sender='me'"),
              (std::vector<std::string>{"0"}));
}

// Every form of a password given to the services, and lines that must stay
// as typed: the mask itself, our own copy stored when the server does not
// echo (the sent-message store), the server's echo of the line through the
// journal, and the line a notice of that text leaves when the server does
// not echo it ("→ NickServ: …") save the same text.
TEST(JournalTest, EveryFormOfAServicesPasswordIsMaskedInOurCopyAndInTheEcho) {
    // One line sent to a target, with the text the profile must hold for it. An empty saved field
    // also stands for the result expected from mask_services_password, which returns nothing when
    // there is nothing to hide.
    struct Form {
        const char* target;
        std::string text;
        std::optional<std::string> saved;  // nothing: saved as typed
    };
    // The target is compared up to the "@" and in either case, and has to match whole: "NickServ2"
    // and "#NickServ" don't count. The command decides which word is hidden: REGISTER hides its
    // first and keeps the address, GROUP needs a name before the password, and ChanServ's IDENTIFY
    // needs a channel, so "ID hunter2" sent there stays. For IDENTIFY the mask runs to the end of
    // the line, which is why "hunter2 x" and a trailing space shrink to the mask alone, while the
    // spacing before it is kept. Lines of a text are masked one by one.
    const std::vector<Form> forms = {
        {"NickServ", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"nickserv", "identify me hunter2", "identify me ********"},
        {"NickServ@services.example", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"NICKSERV@Services.Example", "IDENTIFY me hunter2", "IDENTIFY me ********"},
        {"NickServ", "IDENTIFY\thunter2", "IDENTIFY\t********"},
        {"NickServ", "IDENTIFY \t me\thunter2 ", "IDENTIFY \t me\t********"},
        {"NickServ", "ID hunter2", "ID ********"},
        {"nickserv@services.example", "id me\thunter2", "id me\t********"},
        {"NickServ", "hello\nID hunter2", "hello\nID ********"},
        {"NickServ", "REGISTER hunter2 a@example.org", "REGISTER ******** a@example.org"},
        {"NickServ", "GHOST alice hunter2", "GHOST alice ********"},
        {"NickServ", "RECOVER alice hunter2", "RECOVER alice ********"},
        {"NickServ", "REGAIN alice hunter2", "REGAIN alice ********"},
        {"NickServ", "SET PASSWORD hunter2", "SET PASSWORD ********"},
        {"NickServ", "set\tpassword  hunter2", "set\tpassword  ********"},
        {"NickServ", "GROUP alice hunter2", "GROUP alice ********"},
        {"NickServ", "RELEASE alice hunter2", "RELEASE alice ********"},
        {"NickServ", "DROP hunter2", "DROP ********"},
        {"NickServ", "drop alice hunter2", "drop alice ********"},
        {"ChanServ", "IDENTIFY #vorn hunter2", "IDENTIFY #vorn ********"},
        {"chanserv@services.example", "identify #vorn hunter2", "identify #vorn ********"},
        {"ChanServ", "ID #vorn hunter2", "ID #vorn ********"},
        {"ChanServ@services.example", "id\t#vorn hunter2 x", "id\t#vorn ********"},
        {"NickServ", "hello\nIDENTIFY hunter2\nHELP", "hello\nIDENTIFY ********\nHELP"},
        // Saved as typed.
        {"NickServ", "HELP IDENTIFY", std::nullopt},
        {"NickServ", "IDENTIFY", std::nullopt},
        {"NickServ", "ID", std::nullopt},
        {"NickServ", "IDS hunter2", std::nullopt},
        {"ChanServ", "ID hunter2", std::nullopt},
        {"ChanServ", "ID", std::nullopt},
        {"ChanServ", "IDENTIFY #vorn", std::nullopt},
        {"NickServ", "\u2192 NickServ: IDENTIFY hunter2", std::nullopt},
        {"alice", "ID hunter2", std::nullopt},
        {"NickServ", "SET EMAIL a@example.org", std::nullopt},
        {"NickServ", "SET PASSWORD", std::nullopt},
        {"NickServ", "GROUP alice", std::nullopt},
        {"NickServ", "RELEASE alice", std::nullopt},
        {"NickServ", "IDENTIFYING hunter2", std::nullopt},
        {"NickServ2", "IDENTIFY hunter2", std::nullopt},
        {"NickServ2@services.example", "IDENTIFY hunter2", std::nullopt},
        {"ChanServ", "OP #vorn alice", std::nullopt},
        {"ChanServ", "DROP #vorn", std::nullopt},
        {"#NickServ", "IDENTIFY hunter2", std::nullopt},
        {"alice", "IDENTIFY hunter2", std::nullopt},
    };
    JournalHarness journal;
    std::vector<std::string> saved;
    std::vector<SessionEvent> echoes;
    std::vector<SessionEvent> notice_lines;
    for (const Form& form : forms) {
        // A form without a saved text must come back exactly as typed, so the typed text is what
        // its row is compared with.
        const std::string expected = form.saved.value_or(form.text);
        // Compares the optional itself: a mask that returned an unchanged copy of the text instead
        // of nothing would fail here, though the saved rows would look the same.
        EXPECT_EQ(mask_services_password(form.target, form.text), form.saved) << form.text;
        // An ASSERT, since a copy that was not stored would shift the position of each later row,
        // and the rows are matched to the forms by position alone.
        ASSERT_TRUE(store_sent_message(journal.profile().store(), 1, form.target, "me", form.text,
                                       journal.profile().clock()))
            << form.text;
        saved.push_back(expected);
        echoes.push_back(message("me", form.target, form.text));
        // Built from the unmasked text on purpose: the password has to be hidden by the journal as
        // it stores the system line, behind the arrow prefix that local_echo_text puts in front.
        notice_lines.push_back(
            system_message_event(form.target, local_echo_text(form.target, form.text)));
    }
    // Started after our copies are stored, so that they take the lowest ids and the echoes and
    // notice lines come behind them.
    journal.start();
    journal.send(echoes);
    journal.send(notice_lines);
    // The envelopes are not compared in this test; closing makes the journal finish the queued
    // lines before the rows are read.
    journal.close();
    // Our copies first, then the echoes, then the notices' lines.
    const auto rows = journal.profile().rows("SELECT text FROM messages ORDER BY id");
    // Each form leaves three rows, none dropped: the echo repeats a line already stored, but it
    // has no msgid and so is not a duplicate.
    ASSERT_EQ(rows.size(), 3 * forms.size());
    const char* const copies[] = {"our copy of ", "the echo of ", "the notice line of "};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Form& form = forms[i % forms.size()];
        const std::string& expected = saved[i % forms.size()];
        // With n forms, rows 0 to n-1 are our copies, n to 2n-1 the echoes and 2n onwards the
        // notice lines. Row 2n, for instance, belongs to the first form again and must be
        // "IDENTIFY ********" behind its arrow prefix. The remainder picks the form and the
        // quotient picks the label in copies.
        EXPECT_EQ(rows[i], i < 2 * forms.size() ? expected : local_echo_text(form.target, expected))
            << copies[i / forms.size()] << form.target << " " << form.text;
    }
}

// A run whose shared commit fails keeps none of its lines: each is published
// as failed, with its flags and without an id, and the journal goes on.
TEST(JournalTest, AQueuedRunWhoseCommitFailsPublishesEveryLineAsFailed) {
    // The trigger below has to exist before the journal starts, because the queued lines are taken
    // up as soon as it does.
    JournalHarness journal;
    // Every stored line leaves a row breaking a deferred foreign key: each
    // statement passes, and only the commit refuses.
    journal.profile().execute(
        "CREATE TEMP TABLE parents(id INTEGER PRIMARY KEY);"
        "CREATE TEMP TABLE orphans(parent INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY "
        "DEFERRED);"
        "CREATE TEMP TRIGGER orphan AFTER INSERT ON main.messages BEGIN INSERT INTO orphans "
        "VALUES (1); END;");
    // Queued before the start, so that both lines share one transaction and one refused commit
    // takes both down. Sent singly they could fail one at a time, which would not test the shared
    // case.
    journal.start_queued({message("bob", "#c", "hey me", std::nullopt, "m1"),
                          message("bob", "#c", "again", std::nullopt, "m2")});
    // Reading exactly two envelopes waits until the failed run has been published. Without that
    // wait the trigger could be dropped while the run is still being stored, and the commit would
    // pass.
    EXPECT_EQ(journal.read(2), numbered({
                                   noted(message("bob", "#c", "hey me", kJournalNowMs, "m1"),
                                         std::nullopt, true, true, true),
                                   noted(message("bob", "#c", "again", kJournalNowMs, "m2"),
                                         std::nullopt, true, false, true),
                               }));
    EXPECT_TRUE(journal.lines().empty());
    // The refused transaction leaves nothing behind in this table either.
    EXPECT_EQ(journal.profile().one("SELECT count(*) FROM settings"), "0");

    journal.profile().execute("DROP TRIGGER temp.orphan;");
    journal.send({message("bob", "#c", "later", std::nullopt, "m3")});
    // The new line gets id 1, because the ids given out within the failed run were rolled back
    // with it. Revisions are not rolled back: the two failed lines were published as 1 and 2, so
    // numbering goes on from 3.
    EXPECT_EQ(
        journal.close(),
        numbered(
            {
                noted(message("bob", "#c", "later", kJournalNowMs, "m3"), 1, false, false, true),
                connection_ended(),
            },
            3));
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"1|#c|bob|later|" + kNow + "|m3"}));
}

// Lines queued faster than the profile takes them are stored and published
// in runs; whatever the runs, every subscriber sees each kept line once, in
// arrival order, with consecutive revisions, a failing or duplicate line
// changing only itself, and the event that ends a run after every line
// before it. A subscriber too slow for the burst is told to start over. With
// runs of one, every line is stored alone while the one before it is
// published.
void check_queued_runs(std::size_t max_shared_lines) {
    JournalHarness journal;
    // Set before the start, so that the limit already holds for the first run.
    journal.set_max_shared_lines(max_shared_lines);
    journal.start();
    std::vector<SessionEvent> events;
    // The texts that must end up as bob's rows, in order; the refused line and the duplicate are
    // left out.
    std::vector<std::string> kept;
    for (int n = 0; n < 220; ++n) {
        const std::string text = std::to_string(n);
        if (n == 150) {
            events.push_back(SessionEvent{MemberJoinedEvent{"#c", member("carol")}});
        }
        if (n == 70) {
            events.push_back(message("bob", "#c", "", std::nullopt, "m70"));  // refused
        } else if (n == 100) {
            events.push_back(message("bob", "#c", text, std::nullopt, "m99"));  // a duplicate
        } else {
            events.push_back(message("bob", "#c", text, std::nullopt, "m" + text));
            kept.push_back(text);
        }
    }
    // Every kept line and the refused one, the join and its line, the end.
    const std::size_t published = kept.size() + 1 + 2 + 1;
    // Room for 32 events, far fewer than the 222 that will be published (218 kept, 1 refused, 2
    // for the join, 1 for the end), and nobody reads it during the burst, so it must overflow.
    auto slow = journal.core()->subscribe(32).subscription;
    // Room for exactly the number published: one envelope too many would overflow this one as
    // well. Both subscriptions are taken before anything is sent, so they start from the same
    // first event as the harness.
    auto exact = journal.core()->subscribe(published).subscription;
    {
        // The profile holds the journal back until everything has queued.
        auto held = journal.profile().database().lock();
        journal.send(events);
    }
    // The lock has been released by the end of the block above; the journal can't store while the
    // test holds the profile.
    const auto envelopes = journal.close();
    ASSERT_EQ(envelopes.size(), published);
    std::vector<std::string> texts;
    std::map<std::string, std::int64_t> ids;
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        SCOPED_TRACE(i);
        const EventEnvelope& envelope = envelopes[i];
        // Revisions start at 1 and have no gaps: the dropped duplicate was not published and takes
        // none, while the refused line does.
        EXPECT_EQ(envelope.revision, i + 1);
        const auto* message = std::get_if<MessageEvent>(&envelope.stored.event.payload);
        // Skips the join, its system line and the end of the connection, which are checked by
        // position further down.
        if (message == nullptr || message->sender != "bob") {
            continue;
        }
        texts.push_back(message->text);
        EXPECT_EQ(message->time, kJournalNowMs);
        // The empty text is the one line the store refuses, so failure and a missing id must both
        // go with it and with no neighbour in its run.
        EXPECT_EQ(envelope.stored.storage_failed, message->text.empty());
        EXPECT_EQ(envelope.stored.stored_id.has_value(), !message->text.empty());
        // The refused line is noted as 0, a value that is not read later, because the rows are
        // looked up by kept texts and those are never empty.
        ids[message->text] = envelope.stored.stored_id.value_or(0);
    }
    std::vector<std::string> expected = kept;
    // Texts 0 to 69 stand before position 70 in kept, and text 71 has moved up into it, so the
    // refused line belongs exactly there.
    expected.insert(expected.begin() + 70, "");
    EXPECT_EQ(texts, expected);
    // 149 lines before the join: the duplicate was dropped.
    EXPECT_EQ(envelopes[149].stored, noted(SessionEvent{MemberJoinedEvent{"#c", member("carol")}}));
    // The system line follows its join directly, even if a run ends between lines around it. Just
    // the event is compared here, not the id it was stored with.
    EXPECT_EQ(envelopes[150].stored.event,
              message("*", "#c", "→ carol has joined #c", kJournalNowMs));
    EXPECT_EQ(envelopes.back().stored, connection_ended());
    // The rows, in the order and with the ids that were published.
    const auto rows =
        journal.profile().rows("SELECT id, text FROM messages WHERE sender='bob' ORDER BY id");
    ASSERT_EQ(rows.size(), kept.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ids can't be worked out from the position, since a dropped duplicate uses one up, so
        // each row is compared with the id that was published with the same text.
        EXPECT_EQ(rows[i], std::to_string(ids[kept[i]]) + "|" + kept[i]);
    }

    // A subscriber that fell behind gets none of the burst, not even its first 32 events; the
    // batch only tells it to resync.
    EXPECT_TRUE(journal.read_from(slow, std::nullopt).empty());
    EXPECT_EQ(journal.last_end(), BatchKind::Resync);
    // A second subscriber sees the same envelopes, revisions and ids included, as the one the
    // harness reads.
    EXPECT_EQ(journal.read_from(exact, std::nullopt), envelopes);
    EXPECT_EQ(journal.last_end(), BatchKind::Closed);
}

// A limit of 64 lets the burst be shared out in runs, and a limit of 1 stores each line alone; the
// expectations are the same for both.
TEST(JournalTest, QueuedRunsKeepArrivalOrderAcrossRuns) {
    for (const std::size_t most : {std::size_t{64}, std::size_t{1}}) {
        SCOPED_TRACE(most);
        check_queued_runs(most);
    }
}

// With saving off a missing id is not a failure: the line is published without the failure mark,
// and the nickname is still looked for, as "me too" shows. The empty reason leaves no brackets in
// the reconnecting line, and the numbers 1 and 2 come out as attempt 1 and a wait of 2 s.
TEST(JournalTest, SavingOffPublishesWithFlagsAndNoIds) {
    JournalHarness journal;
    journal.profile().sql("UPDATE history_settings SET enabled=0;");
    journal.start();
    journal.send({message("bob", "#c", "me too"), SessionEvent{ReconnectingEvent{"", 1, 2}}});
    EXPECT_EQ(
        journal.close(),
        numbered(
            {noted(message("bob", "#c", "me too", kJournalNowMs), std::nullopt, false, true, true),
             noted(SessionEvent{ReconnectingEvent{"", 1, 2}}),
             line("*", "Connection lost; reconnecting in 2 s, attempt 1."), connection_ended()}));
    EXPECT_TRUE(journal.lines().empty());
}

// Each event is judged by the state that the events before it left, even when they are sent
// together. "NEO{X}" is our nickname while rfc1459 is in force, since it treats [ ] and { } as the
// same letters in two cases, and stops being ours once ascii is announced.
TEST(JournalTest, NicknameAndCasemappingChangesCountFromTheNextStep) {
    JournalHarness journal;
    journal.start();
    // The channel is joined first because the nickname line needs a channel to appear in.
    journal.send({
        joined("#c"), SessionEvent{NicknameChangedEvent{"neo[x]"}},
        message("bob", "NEO{X}", "one"),  // private under rfc1459
        SessionEvent{CasemappingEvent{Casemapping::Ascii}},
        message("bob", "NEO{X}", "two"),  // no longer our nickname under ascii
    });
    EXPECT_EQ(journal.close(), numbered({
                                   noted(joined("#c")),
                                   noted(SessionEvent{NicknameChangedEvent{"neo[x]"}}),
                                   line("#c", "me is now known as neo[x]", 1),
                                   noted(message("bob", "NEO{X}", "one", kJournalNowMs), 2),
                                   noted(SessionEvent{CasemappingEvent{Casemapping::Ascii}}),
                                   noted(message("bob", "NEO{X}", "two", kJournalNowMs), 3),
                                   connection_ended(),
                               }));
    // The first private line goes to bob's conversation. The second, sent the same way after the
    // change, is filed under its target, folded by the ascii rule to "neo{x}", since that is now
    // someone else's name.
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{"1|#c|*|me is now known as neo[x]|" + kNow + "|-",
                                        "2|bob|bob|one|" + kNow + "|-",
                                        "3|neo{x}|bob|two|" + kNow + "|-"}));
    // The new casemapping is saved with the server, so a later start folds names the same way as
    // the rows written here.
    EXPECT_EQ(journal.profile().one("SELECT casemapping FROM servers WHERE id=1"), "ascii");
}

// Under ascii #a[b and #a{b are two conversations that rfc1459 merges; the
// re-key is refused (merging lines that share a msgid is no failure here:
// the copy already under the new name is kept), so the profile keeps ascii.
// Lines that come afterwards are folded as the profile reads them back, not
// as the server announced.
TEST(JournalTest, AFailedCasemappingChangeKeepsNewLinesWhereTheProfileReadsThem) {
    // The profile starts out with ascii, where [ and { are different characters, so the two seeded
    // buffers are separate.
    JournalHarness journal("me", "ascii");
    // The trigger refuses updates of the buffer column, which the re-key needs, but not inserts,
    // so the line that comes after the failed change can still be stored.
    journal.profile().sql(
        "INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) VALUES "
        "(1, '#a[b', 'bob', 'one', 100, 'm1'), (1, '#a{b', 'bob', 'two', 100, 'm2');"
        "CREATE TRIGGER refuse_rekey BEFORE UPDATE OF buffer ON messages "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    journal.start();
    journal.send(
        {SessionEvent{CasemappingEvent{Casemapping::Rfc1459}}, message("bob", "#A[b", "three")});
    // The casemapping event is published without a failure mark although the change was not saved,
    // and the message after it is stored as usual with id 3.
    EXPECT_EQ(
        journal.close(),
        numbered({noted(SessionEvent{CasemappingEvent{Casemapping::Rfc1459}}),
                  noted(message("bob", "#A[b", "three", kJournalNowMs), 3, false, false, true),
                  connection_ended()}));
    EXPECT_EQ(journal.profile().one("SELECT casemapping FROM servers WHERE id=1"), "ascii");
    // Folded by ascii, "#A[b" becomes "#a[b" and joins the first conversation. Folded by the
    // announced rfc1459 it would have gone to "#a{b", out of reach of a reader who asks for
    // "#a[b".
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{"1|#a[b|bob|one|100|m1", "2|#a{b|bob|two|100|m2",
                                        "3|#a[b|bob|three|" + kNow + "|-"}));
    // Reads the conversation back through the history query and not by SQL, with the name as it
    // was sent, to show that writer and reader fold it alike.
    const auto page = with_open_store(journal.profile().database(), [](ProfileStore& store) {
        return load_history_page(store, 1, "#A[b", 10);
    });
    // Two results are nested: the outer one from with_open_store and the inner one from loading
    // the page. Both must hold before value() is used.
    ASSERT_TRUE(page && *page);
    std::vector<std::string> texts;
    for (const HistoryMessage& row : page->value()) {
        texts.push_back(row.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "three"}));
}

// Two filters stand between an event and its line, the settings and the ignore list. Neither holds
// back the event itself, which is published in each case so that subscribers can follow the member
// lists.
TEST(JournalTest, SettingsGateAndIgnoreFilterChooseTheLines) {
    JournalHarness journal;
    {
        auto guard = journal.profile().database().lock();
        // The entry covers #a alone, so bob is still heard in #b.
        ASSERT_TRUE(add_ignore_entry(**guard, 1, "bob", "#a"));
    }
    journal.start();
    // The number given to feed is the last revision to wait for, not a count: 4 here and 6 in the
    // next call, which returns two envelopes. Joining a channel and receiving its member list
    // leave no lines, hence four envelopes for four events.
    EXPECT_EQ(journal
                  .feed({joined("#a"), joined("#b"), members("#a", {member("bob"), member("op")}),
                         members("#b", {member("bob")})},
                        4)
                  .size(),
              4u);

    GeneralSettings quiet;
    quiet.show_join = false;
    quiet.show_nick_change = false;
    replace_settings(journal.settings(), quiet);
    const SessionEvent carol_joins{MemberJoinedEvent{"#b", member("carol", "u", "h")}};
    const SessionEvent dave_renamed{MemberRenamedEvent{"carol", "dave", {}}};
    // Both events come out alone, with revisions 5 and 6. The call returns once they are out, so
    // the settings put back below can't affect them.
    EXPECT_EQ(journal.feed({carol_joins, dave_renamed}, 6),
              numbered({noted(carol_joins), noted(dave_renamed)}, 5));

    replace_settings(journal.settings(), GeneralSettings{});
    const SessionEvent erin_joins{MemberJoinedEvent{"#b", member("erin", "u", "")}};
    const SessionEvent bob_quits{MemberQuitEvent{"bob", "bye", {}}};
    const SessionEvent carol_kicked{MemberKickedEvent{"#a", "carol", "bob", ""}};
    const SessionEvent bob_leaves{MemberLeftEvent{"#a", "bob", ""}};
    const SessionEvent mode{ChannelModeEvent{"#a", "op", "+m"}};
    // Bob's quit concerns both channels but leaves a line in #b alone, and his leaving #a leaves
    // none. The kick is shown although bob did it: the line is about carol, who is not ignored.
    journal.send({erin_joins, bob_quits, carol_kicked, bob_leaves, mode});
    EXPECT_EQ(journal.close(), numbered(
                                   {
                                       noted(erin_joins),
                                       line("#b", "→ erin has joined #b", 1),
                                       noted(bob_quits),
                                       line("#b", "← bob has quit (bye)", 2),
                                       noted(carol_kicked),
                                       line("#a", "← carol was kicked by bob", 3),
                                       noted(bob_leaves),
                                       noted(mode),
                                       line("#a", "op sets mode +m", 4),
                                       connection_ended(),
                                   },
                                   7));
    // Lines held back by a setting or by the ignore list are not stored either, and use up no ids:
    // the four shown are the four rows.
    EXPECT_EQ(journal.lines().size(), 4u);
}

// When the event channel ends, the journal publishes an end of its own, unless a disconnect was
// the last thing it had passed on. Either way subscribers see one end, and the core is left closed
// and disconnected.
TEST(JournalTest, ConnectionNotesAndTheEndOfTheChannel) {
    struct Case {
        const char* name;
        std::vector<SessionEvent> events;
        std::vector<StoredEvent> expected;
        std::vector<std::string> rows;
    };
    // The numbers are the attempt and the wait in seconds, "in 4 s, attempt 2"; the reason goes in
    // brackets as it came, full stop included.
    const SessionEvent reconnecting{ReconnectingEvent{"PING timeout.", 2, 4}};
    const SessionEvent stopped{DisconnectedEvent{"Disconnected."}};
    // In the first case the disconnect comes from the events and leaves a stored line. In the
    // other two the journal adds the end itself, which leaves no row, even when nothing had
    // arrived before.
    const Case cases[] = {
        {"supervisor's own end",
         {SessionEvent{ConnectedEvent{}}, reconnecting, stopped},
         {noted(SessionEvent{ConnectedEvent{}}), noted(reconnecting),
          line("*", "Connection lost (PING timeout.); reconnecting in 4 s, attempt 2.", 1),
          noted(stopped), line("*", "Disconnected.", 2)},
         {"1|*|*|Connection lost (PING timeout.); reconnecting in 4 s, attempt 2.|" + kNow + "|-",
          "2|*|*|Disconnected.|" + kNow + "|-"}},
        {"channel ends while connected",
         {SessionEvent{ConnectedEvent{}}},
         {noted(SessionEvent{ConnectedEvent{}}), connection_ended()},
         {}},
        {"nothing ever arrived", {}, {connection_ended()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHarness journal;
        journal.start();
        journal.send(c.events);
        EXPECT_EQ(journal.close(), numbered(c.expected));
        EXPECT_EQ(journal.last_end(), BatchKind::Closed);
        EXPECT_TRUE(journal.core()->is_closed());
        EXPECT_EQ(journal.core()->state_snapshot().status, SessionStatus::Disconnected);
        EXPECT_EQ(journal.lines(), c.rows);
    }
}

// A redaction is matched by conversation and msgid together, with names folded: "#C" finds the
// line in #c, and a redaction sent to "ME" looks in bob's conversation.
TEST(JournalTest, RedactionsAndBouncerNetworks) {
    JournalHarness journal;
    journal.start();
    const SessionEvent listing{BouncerNetworksEvent{{{"n1", {{"name", "One"}}}}}};
    const SessionEvent bound{BouncerBoundEvent{"n1"}};
    // The last redaction names a msgid that exists, but in the private conversation and not in #c.
    // It must change nothing there.
    journal.send({
        message("bob", "#c", "oops", std::nullopt, "m1"),
        message("bob", "me", "psst", std::nullopt, "m2"),
        SessionEvent{RedactedEvent{"bob", "#C", "m1"}},
        SessionEvent{RedactedEvent{"bob", "ME", "m2"}},
        SessionEvent{RedactedEvent{"bob", "#c", "m2"}},  // not in that conversation
        listing,
        bound,
    });
    // A redaction that finds its line is published with the id of that line, 1 or 2, and takes no
    // new one. The one that finds nothing has no id, but is not marked as failed.
    EXPECT_EQ(journal.close(),
              numbered({
                  noted(message("bob", "#c", "oops", kJournalNowMs, "m1"), 1, false, false, true),
                  noted(message("bob", "me", "psst", kJournalNowMs, "m2"), 2),
                  noted(SessionEvent{RedactedEvent{"bob", "#C", "m1"}}, 1),
                  noted(SessionEvent{RedactedEvent{"bob", "ME", "m2"}}, 2),
                  noted(SessionEvent{RedactedEvent{"bob", "#c", "m2"}}),
                  noted(listing),
                  noted(bound),
                  connection_ended(),
              }));
    // The rows stay in place and only their text is replaced, so ids and order are kept.
    EXPECT_EQ(journal.profile().rows("SELECT text FROM messages ORDER BY id"),
              (std::vector<std::string>{"message deleted", "message deleted"}));
    // A listed network is saved as a server of its own below the one it was listed on, here server
    // 1.
    EXPECT_EQ(journal.profile().rows("SELECT netid, name, removed FROM servers WHERE parent_id=1"),
              (std::vector<std::string>{"n1|One|0"}));
}

TEST(JournalTest, ABrokenDatabaseLockFailsEveryStoreAndFallsBack) {
    JournalHarness journal("me", "ascii");
    // Stored before the lock is broken. With a working profile this row would send alice's notice
    // to her conversation; here it can't be looked up.
    journal.profile().add_line(1, "alice", "alice", "earlier", kTestNowSeconds);
    journal.profile().break_lock();
    journal.start();
    // Unreadable casemapping: the core starts with rfc1459, not the saved one.
    EXPECT_EQ(journal.core()->state_snapshot().casemapping, Casemapping::Rfc1459);
    const SessionEvent listing{BouncerNetworksEvent{{{"n1", {}}}}};
    const SessionEvent redaction{RedactedEvent{"bob", "#c", "m1"}};
    // Bob was not listed as a member of #c, so the quit names the channel itself; that is where
    // its line goes.
    const SessionEvent quit{MemberQuitEvent{"bob", "", {"#c"}}};
    // The disconnect has an empty text, for which the line falls back to "Disconnected.".
    journal.send({
        notice("alice", "hi me"),
        message("bob", "#c", "hey me", std::nullopt, "m1"),
        listing,
        redaction,
        joined("#c"),
        quit,
        SessionEvent{CasemappingEvent{Casemapping::Ascii}},
        SessionEvent{DisconnectedEvent{""}},
    });
    // The notice falls back to the server buffer, and the two messages lose their flags as well as
    // their ids: "hey me" in a channel is marked on a working profile but not here. Events that
    // had something to store are marked as failed, apart from the casemapping change, which comes
    // out unmarked as it does when its re-key is refused. Nothing is held back, and as the
    // disconnect arrived by itself, the journal adds no second end.
    EXPECT_EQ(journal.close(),
              numbered({
                  noted(message("alice", "*", "hi me", kJournalNowMs), std::nullopt, true),
                  noted(message("bob", "#c", "hey me", kJournalNowMs, "m1"), std::nullopt, true),
                  noted(listing, std::nullopt, true),
                  noted(redaction, std::nullopt, true),
                  noted(joined("#c")),
                  noted(quit),
                  line("#c", "← bob has quit", std::nullopt, true),
                  noted(SessionEvent{CasemappingEvent{Casemapping::Ascii}}),
                  noted(SessionEvent{DisconnectedEvent{""}}),
                  line("*", "Disconnected.", std::nullopt, true),
              }));
    // The row seeded before the lock broke is still the only one, and lines() can read it.
    EXPECT_EQ(journal.lines().size(), 1u);
}

TEST(JournalTest, TheCoreStartsFromTheSavedCasemapping) {
    JournalHarness journal("me", "ascii");
    journal.start("Someone");
    const SessionState state = journal.core()->state_snapshot();
    EXPECT_EQ(state.casemapping, Casemapping::Ascii);
    // Compares the whole state, so that anything else carried over at the start, beyond the
    // nickname given and the saved casemapping, would show.
    EXPECT_EQ(state, initial_session_state("Someone", Casemapping::Ascii));
    EXPECT_EQ(journal.close(), numbered({connection_ended()}));
}

}  // namespace
}  // namespace vorn
