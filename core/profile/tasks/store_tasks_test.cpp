// The IRC side's store tasks on a real profile file: their answers, what they
// leave in the file, and their fall-backs when the profile database lock is
// broken or a statement fails.
#include "core/profile/tasks/store_tasks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/profile/history/history_settings.hpp"
#include "core/profile/servers/ignores.hpp"
#include "core/profile/servers/sts_policies.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::kTestNowSeconds;
using test::TestProfile;
using Kind = MessageStoreAnswer::Kind;

// Runs the store tasks against a real profile file and checks the answer, the rows and settings
// left behind, and the fall-back when storage fails. A typical test sets up rows through
// TestProfile, calls a db_task function on its database, then reads the file back with plain SQL.
// Failures come in an order that matters: a read-only connection makes writes fail with
// StoreError, and a broken lock, which ends a test because it hides everything else, gives
// Unavailable. Some catch-up tests put a scripted callback in place of the database, so they check
// the selection alone.
constexpr std::int64_t kServer = 1;

class StoreTasksTest : public ::testing::Test {
protected:
    // Puts server 1 in the profile before each fixture test. The SQL and JSON texts below write
    // that id as a literal 1, so kServer cannot change without them.
    void SetUp() override { profile.add_server(kServer, "me"); }

    // Every later write of the shared connection fails.
    void make_read_only() { profile.execute("PRAGMA query_only=ON"); }

    // GoogleTest builds a new fixture for each test, so a broken lock or a read-only connection
    // does not reach the next one.
    TestProfile profile;
};

// A buffer exists when it has a stored line or just a draft: alice has a line and no draft, bob a
// draft and no line, carol neither.
TEST_F(StoreTasksTest, BufferExistsAnswersByLinesAndDrafts) {
    profile.add_line(kServer, "alice", "alice", "hi", kTestNowSeconds);
    profile.sql("INSERT INTO drafts(server_id, buffer, text) VALUES (1, 'bob', 'later');");
    struct Case {
        const char* sender;
        BufferExistence expected;
    };
    // Alice is asked for with a capital while the line is under alice, so this Yes also shows that
    // case is ignored.
    for (const Case& c : {Case{"Alice", BufferExistence::Yes}, Case{"bob", BufferExistence::Yes},
                          Case{"carol", BufferExistence::No}}) {
        EXPECT_EQ(db_task_buffer_exists(profile.database(), kServer, c.sender), c.expected)
            << c.sender;
    }
    // With the lock broken the answer is Unavailable and not No, so a caller can tell a missing
    // buffer from a profile it cannot read.
    profile.break_lock();
    EXPECT_EQ(db_task_buffer_exists(profile.database(), kServer, "alice"),
              BufferExistence::Unavailable);
}

// An exception thrown while the store is held passes through to the caller and poisons the
// database. Later tasks then answer Unavailable instead of working on a store that may have been
// left halfway through a change.
TEST_F(StoreTasksTest, AFailedHolderLeavesTheDatabaseUnavailable) {
    EXPECT_THROW(
        with_open_store(profile.database(), [](ProfileStore&) -> int { throw std::bad_alloc(); }),
        std::bad_alloc);
    EXPECT_TRUE(profile.database().is_poisoned());
    EXPECT_EQ(db_task_casemapping(profile.database(), kServer, Casemapping::Ascii),
              StoreTaskStatus::Unavailable);
}

// A handle can exist with no store in it. The message answer then equals a default-built
// MessageStoreAnswer, so the defaults of that type must keep meaning that nothing was stored.
TEST(StoreTasksWithoutProfile, AnEmptySlotIsUnavailable) {
    auto handle = make_profile_handle(std::nullopt);
    EXPECT_EQ(db_task_buffer_exists(*handle, kServer, "alice"), BufferExistence::Unavailable);
    MessageToStore message;
    message.server_id = kServer;
    message.buffer = "#c";
    message.sender = "bob";
    message.text = "hi";
    EXPECT_EQ(db_task_store_message(*handle, message), MessageStoreAnswer{});
}

// One message to store, on a profile with saving on or off; the answer and the
// rows the conversation holds afterwards.
struct MessageCase {
    const char* name;
    MessageToStore message;
    bool saving = true;
    MessageStoreAnswer expected;
    std::vector<std::string> rows;  // buffer|sender|text|created_at|msgid
};

// In the expected answers the first flag is the mention and the second the monitored channel. The
// user's own line gets only the second; the system line and the private line get neither, although
// their texts contain the nickname.
TEST_F(StoreTasksTest, StoreMessageAnswersOutcomeAndFlags) {
    const std::string now = std::to_string(kTestNowSeconds);
    const std::int64_t now_ms = kTestNowSeconds * 1000;
    // Stored times are whole seconds, rounded down: 1500 ms before now is 1.5 s, so the first row
    // expects now - 2. A time one hour ahead of the clock is stored as now. #Chan is stored under
    // its folded name, #chan.
    const MessageCase cases[] = {
        {"channel line naming us",
         {kServer, "#Chan", "bob", "hi me", now_ms - 1500, "m1", "me", false, true},
         true,
         {Kind::Stored, 1, true, true},
         {"#chan|bob|hi me|" + std::to_string(kTestNowSeconds - 2) + "|m1"}},
        {"saving off still flags",
         {kServer, "#chan", "bob", "ME: hi", now_ms, std::nullopt, "me", false, true},
         false,
         {Kind::HistoryOff, std::nullopt, true, true},
         {}},
        {"own channel line is only monitored",
         {kServer, "#chan", "me", "me me", now_ms, std::nullopt, "me", true, true},
         true,
         {Kind::Stored, 1, false, true},
         {"#chan|me|me me|" + now + "|NULL"}},
        {"system sender is never flagged",
         {kServer, "#chan", "*", "me", now_ms, std::nullopt, "me", false, true},
         true,
         {Kind::Stored, 1, false, false},
         {"#chan|*|me|" + now + "|NULL"}},
        {"private line is never flagged",
         {kServer, "bob", "bob", "hi me", now_ms, std::nullopt, "me", false, false},
         true,
         {Kind::Stored, 1, false, false},
         {"bob|bob|hi me|" + now + "|NULL"}},
        {"empty text is a store error, flags still tested",
         {kServer, "#chan", "bob", "", now_ms, std::nullopt, "me", false, true},
         true,
         {Kind::StoreError, std::nullopt, false, true},
         {}},
        {"future server time is clamped",
         {kServer, "#chan", "bob", "later", now_ms + 3'600'000, std::nullopt, "me", false, true},
         true,
         {Kind::Stored, 1, false, true},
         {"#chan|bob|later|" + now + "|NULL"}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case keeps the saving switch from leaking into the next one and
        // starts the row ids again, which is why every stored case expects id 1.
        TestProfile fresh;
        fresh.add_server(kServer, "me");
        fresh.sql(std::string("UPDATE history_settings SET enabled=") + (c.saving ? "1;" : "0;"));
        EXPECT_EQ(db_task_store_message(fresh.database(), c.message, fresh.clock()), c.expected);
        EXPECT_EQ(fresh.rows("SELECT buffer, sender, text, created_at, coalesce(msgid, 'NULL') "
                             "FROM messages ORDER BY id"),
                  c.rows);
    }
}

// Takes one line through the outcomes in turn: stored, duplicate, expired, failed write, broken
// lock. The flags stay true through the first four, so they do not depend on a row being written;
// with a broken lock both are false.
TEST_F(StoreTasksTest, StoreMessageDuplicateExpiredAndFailures) {
    const MessageToStore line{kServer,           "#chan", "bob", "hi me", kTestNowSeconds * 1000,
                              std::string("m1"), "me",    false, true};
    EXPECT_EQ(db_task_store_message(profile.database(), line, profile.clock()),
              (MessageStoreAnswer{Kind::Stored, 1, true, true}));
    // The repeated msgid makes this a duplicate. No id comes back, because no new row was made.
    EXPECT_EQ(db_task_store_message(profile.database(), line, profile.clock()),
              (MessageStoreAnswer{Kind::Duplicate, std::nullopt, true, true}));

    profile.sql("UPDATE history_settings SET retention_days=90, cleanup_confirmed=1;");
    MessageToStore old = line;
    // Without its msgid the line cannot be taken for a duplicate of m1, so the next answer has to
    // come from its age.
    old.msgid.reset();
    // 91 days back is one day past the 90-day retention.
    old.time = (kTestNowSeconds - 91 * 86400) * 1000;
    EXPECT_EQ(db_task_store_message(profile.database(), old, profile.clock()),
              (MessageStoreAnswer{Kind::Expired, std::nullopt, true, true}));

    make_read_only();
    // With no time of its own the line counts as sent now. It is no longer expired, so the store
    // gets as far as a write, which query_only refuses.
    old.time.reset();
    EXPECT_EQ(db_task_store_message(profile.database(), old, profile.clock()),
              (MessageStoreAnswer{Kind::StoreError, std::nullopt, true, true}));

    profile.break_lock();
    EXPECT_EQ(db_task_store_message(profile.database(), line, profile.clock()),
              (MessageStoreAnswer{Kind::Unavailable, std::nullopt, false, false}));
    // The helper can still read the file with the lock broken. One row means that only the first
    // call stored anything.
    EXPECT_EQ(profile.one("SELECT count(*) FROM messages"), "1");
}

// A store does several writes: it purges expired lines, reopens a closed conversation, remembers
// the spelling of its name and inserts the line. When the insert fails, the others must be undone
// with it.
TEST_F(StoreTasksTest, AFailedStoreWritesNothingOfTheLine) {
    // An expired line the purge before the insert would delete.
    profile.add_line(kServer, "#old", "carol", "long ago", kTestNowSeconds - 100 * 86400);
    // The trigger aborts every insert into messages. Retention and the closed #chan give the other
    // writes something to change, so a missing rollback would show.
    profile.sql(
        "UPDATE history_settings SET retention_days=90, cleanup_confirmed=1;"
        "INSERT INTO settings VALUES ('closed_buffers', '{\"1\":[\"#chan\"]}');"
        "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'no'); END;");
    const auto before =
        profile.rows("SELECT name || value FROM settings UNION ALL SELECT text FROM messages");
    // Two empty lists would also compare equal later, so the set-up is checked first: one settings
    // row and one line.
    ASSERT_EQ(before.size(), 2u);
    MessageToStore line{kServer,      "#Chan", "bob", "hi me", std::nullopt,
                        std::nullopt, "me",    false, true};
    EXPECT_EQ(db_task_store_message(profile.database(), line, profile.clock()),
              (MessageStoreAnswer{Kind::StoreError, std::nullopt, true, true}));
    EXPECT_EQ(
        profile.rows("SELECT name || value FROM settings UNION ALL SELECT text FROM messages"),
        before);

    profile.sql("DROP TRIGGER refuse;");
    // With the trigger gone the same line goes through. It gets id 2, not the id of the purged row
    // 1.
    EXPECT_EQ(db_task_store_message(profile.database(), line, profile.clock()),
              (MessageStoreAnswer{Kind::Stored, 2, true, true}));
    EXPECT_EQ(profile.rows("SELECT buffer, text FROM messages"),
              (std::vector<std::string>{"#chan|hi me"}));
    // The spelling #Chan is kept beside its folded name. Server 1 leaves closed_buffers altogether
    // once its last closed conversation is reopened, so no empty list stays behind.
    EXPECT_EQ(profile.rows("SELECT name, value FROM settings ORDER BY name"),
              (std::vector<std::string>{"buffer_names|{\"1\":{\"#chan\":\"#Chan\"}}",
                                        "closed_buffers|{}"}));
}

// A duplicate and an empty text sit between two good lines. Neither may undo the good ones,
// although all four share a transaction.
TEST_F(StoreTasksTest, QueuedLinesShareATransactionButKeepTheirOwnAnswers) {
    const auto line = [](std::string text, std::optional<std::string> msgid) {
        return MessageToStore{kServer,      "#chan",          "bob", std::move(text),
                              std::nullopt, std::move(msgid), "me",  false,
                              true};
    };
    // The second line has a new text but the msgid of the first, so the msgid alone makes the
    // duplicate. It also shows that a line sees those stored earlier in the same run.
    const std::vector<MessageToStore> lines{line("hi me", "m1"), line("again", "m1"),
                                            line("", std::nullopt), line("bye", "m2")};
    // The last line gets id 3 and not 2: lines that are not stored can leave a gap in the ids, so
    // ids are no count of rows.
    const std::vector<MessageStoreAnswer> expected{{Kind::Stored, 1, true, true},
                                                   {Kind::Duplicate, std::nullopt, false, true},
                                                   {Kind::StoreError, std::nullopt, false, true},
                                                   {Kind::Stored, 3, false, true}};
    const std::string rows = "SELECT id, text, msgid FROM messages ORDER BY id";
    EXPECT_EQ(db_task_store_messages(profile.database(), lines, profile.clock()), expected);
    // Exactly what storing them one by one gives.
    TestProfile singly;
    singly.add_server(kServer, "me");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(db_task_store_message(singly.database(), lines[i], singly.clock()), expected[i]);
    }
    EXPECT_EQ(profile.rows(rows), singly.rows(rows));
    EXPECT_EQ(profile.rows(rows), (std::vector<std::string>{"1|hi me|m1", "3|bye|m2"}));
    profile.break_lock();
    // There is still one answer for each line, so a caller can match answers to lines by position
    // even when nothing could be stored.
    EXPECT_EQ(db_task_store_messages(profile.database(), lines, profile.clock()),
              std::vector<MessageStoreAnswer>(4));
}

// A system line about a member is kept out of the conversations where an
// entry ignores them, in a run as alone; a line about nobody, or about a
// member ignored elsewhere, is stored.
TEST_F(StoreTasksTest, SystemLinesAboutAnIgnoredMemberAreLeftOut) {
    {
        // The guard has a block of its own so that the lock is released before the tasks take it.
        auto guard = profile.database().lock();
        ASSERT_TRUE(add_ignore_entry(**guard, kServer, "Bob", "#a"));
    }
    const auto line = [](std::string buffer, std::optional<std::string> member) {
        MessageToStore system{kServer,      std::move(buffer), "*",  "a line",
                              std::nullopt, std::nullopt,      "me", false,
                              false};
        system.about_member = std::move(member);
        return system;
    };
    // The entry is for Bob in #a. The first line meets it with the nickname in another case; the
    // others miss it by conversation, by having no member, and by naming someone else.
    const std::vector<MessageToStore> lines{line("#a", "bob"), line("#b", "bob"),
                                            line("#A", std::nullopt), line("#a", "carol")};
    // An ignored line takes no id here: the three stored ones are numbered 1 to 3.
    EXPECT_EQ(db_task_store_messages(profile.database(), lines, profile.clock()),
              (std::vector<MessageStoreAnswer>{{Kind::Ignored, std::nullopt, false, false},
                                               {Kind::Stored, 1, false, false},
                                               {Kind::Stored, 2, false, false},
                                               {Kind::Stored, 3, false, false}}));
    EXPECT_EQ(db_task_store_message(profile.database(), lines.front(), profile.clock()),
              (MessageStoreAnswer{Kind::Ignored, std::nullopt, false, false}));
    EXPECT_EQ(profile.rows("SELECT buffer FROM messages ORDER BY id"),
              (std::vector<std::string>{"#b", "#a", "#a"}));
}

// A run reopens each conversation and remembers its spellings once, and
// leaves exactly the documents that storing the lines one by one leaves.
TEST_F(StoreTasksTest, AQueuedRunKeepsTheConversationsAsStoringSinglyDoes) {
    const auto line = [](std::string buffer, std::string text) {
        return MessageToStore{kServer,      std::move(buffer), "bob", std::move(text),
                              std::nullopt, std::nullopt,      "me",  false,
                              true};
    };
    // Three spellings of #chan, one of them twice in a row, with #other in between. This tries a
    // run with a change of spelling, a repeat and a return to an earlier conversation. The last
    // line has an empty conversation name.
    const std::vector<MessageToStore> lines{
        line("#Chan", "a"),  line("#chan", "b"), line("#CHAN", "c"), line("#CHAN", "d"),
        line("#other", "e"), line("#Chan", "f"), line("", "refused")};
    // #quiet is closed but gets no line, so it must still be closed at the end.
    const std::string closed =
        "INSERT INTO settings VALUES ('closed_buffers', "
        "'{\"1\":[\"#chan\",\"#other\",\"#quiet\"]}');";
    const std::string documents = "SELECT name, value FROM settings ORDER BY name";
    profile.sql(closed);
    const auto answers = db_task_store_messages(profile.database(), lines, profile.clock());
    TestProfile singly;
    singly.add_server(kServer, "me");
    singly.sql(closed);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(db_task_store_message(singly.database(), lines[i], singly.clock()), answers[i]);
    }
    EXPECT_EQ(profile.rows(documents), singly.rows(documents));
    // #chan ends with the spelling #Chan, that of its first and last lines. #other is written just
    // like its folded name and has no entry.
    EXPECT_EQ(profile.rows(documents),
              (std::vector<std::string>{"buffer_names|{\"1\":{\"#chan\":\"#Chan\"}}",
                                        "closed_buffers|{\"1\":[\"#quiet\"]}"}));
}

// Times are counted in days since 1970 to keep the sums small. A 7-day policy has its limit at day
// 3 while the clock is at day 10, and at day 5 once it is at day 12.
TEST_F(StoreTasksTest, AQueuedRunPurgesExpiredLinesAndRefusesOldOnes) {
    constexpr std::int64_t kDayMs = 86'400'000;
    profile.set_now_ms(10 * kDayMs);
    const auto line = [](std::string text, std::optional<std::int64_t> time) {
        return MessageToStore{kServer, "#chan", "bob", std::move(text), time, std::nullopt,
                              "me",    false,   true};
    };
    // The line from day 2 has to go in before the policy is set, as it would be refused as expired
    // afterwards.
    ASSERT_EQ(
        db_task_store_message(profile.database(), line("old", 2 * kDayMs), profile.clock()).kind,
        Kind::Stored);
    const auto set = with_open_store(profile.database(), [&](ProfileStore& store) {
        return set_retention_policy(store, 7, true, profile.clock());
    });
    ASSERT_TRUE(set && *set);
    profile.set_now_ms(12 * kDayMs);
    // Against the limit at day 5, "a" has no time and counts as day 12, "stale" is from day 4 and
    // is refused, and "b" from day 6 is stored.
    const std::vector<MessageToStore> lines{line("a", std::nullopt), line("stale", 4 * kDayMs),
                                            line("b", 6 * kDayMs)};
    const auto answers = db_task_store_messages(profile.database(), lines, profile.clock());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].kind, Kind::Stored);
    EXPECT_EQ(answers[1].kind, Kind::Expired);
    EXPECT_EQ(answers[2].kind, Kind::Stored);
    // The line from day 2 is gone too, so the purge has removed what was stored before the policy.
    EXPECT_EQ(profile.rows("SELECT text FROM messages ORDER BY id"),
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(StoreTasksTest, BouncerEventsMirrorNetworks) {
    // Lists the networks under server 1 that are not marked removed, the view that the steps below
    // compare with.
    const auto live = [&] {
        return profile.rows(
            "SELECT netid, name FROM servers WHERE parent_id=1 AND removed=0 ORDER BY netid");
    };
    auto& db = profile.database();
    // The list gives b no name, so its netid stands in for it and the row reads b|b.
    EXPECT_EQ(
        db_task_bouncer_networks(
            db, kServer, SessionEvent{BouncerNetworksEvent{{{"a", {{"name", "A"}}}, {"b", {}}}}}),
        StoreTaskStatus::Done);
    EXPECT_EQ(live(), (std::vector<std::string>{"a|A", "b|b"}));
    // A change event for an unknown netid adds the network, so c appears without a new full list.
    EXPECT_EQ(db_task_bouncer_networks(
                  db, kServer, SessionEvent{BouncerNetworkChangedEvent{{"c", {{"name", "C"}}}}}),
              StoreTaskStatus::Done);
    EXPECT_EQ(db_task_bouncer_networks(db, kServer, SessionEvent{BouncerNetworkRemovedEvent{"a"}}),
              StoreTaskStatus::Done);
    EXPECT_EQ(live(), (std::vector<std::string>{"b|b", "c|C"}));

    // Being bound archives nothing, on a bouncer or anywhere else.
    EXPECT_EQ(db_task_bouncer_networks(db, kServer, SessionEvent{BouncerBoundEvent{"b"}}),
              StoreTaskStatus::Done);
    EXPECT_EQ(live(), (std::vector<std::string>{"b|b", "c|C"}));

    // From here the list must stay at b and c: first the removal of b fails as a write, then the
    // broken lock stops a full list that holds only d.
    make_read_only();
    EXPECT_EQ(db_task_bouncer_networks(db, kServer, SessionEvent{BouncerNetworkRemovedEvent{"b"}}),
              StoreTaskStatus::StoreError);
    profile.break_lock();
    EXPECT_EQ(
        db_task_bouncer_networks(db, kServer, SessionEvent{BouncerNetworksEvent{{{"d", {}}}}}),
        StoreTaskStatus::Unavailable);
    EXPECT_EQ(live(), (std::vector<std::string>{"b|b", "c|C"}));
}

// A msgid counts only within the conversation named with it. #CHAN finds m1 in #chan, but m2
// belongs to alice, so asking for it in #chan is Done without a row id and leaves its text alone.
TEST_F(StoreTasksTest, RedactAnswersTheLineOfItsConversation) {
    profile.add_line(kServer, "#chan", "bob", "oops", kTestNowSeconds, "m1");
    profile.add_line(kServer, "alice", "alice", "secret", kTestNowSeconds, "m2");
    auto& db = profile.database();
    EXPECT_EQ(db_task_redact(db, kServer, "#CHAN", "m1"), (RedactAnswer{StoreTaskStatus::Done, 1}));
    EXPECT_EQ(db_task_redact(db, kServer, "#chan", "m2"),
              (RedactAnswer{StoreTaskStatus::Done, std::nullopt}));
    // Redacting replaces the text and keeps the row, so the ids and the order of lines do not
    // change.
    EXPECT_EQ(profile.rows("SELECT text FROM messages ORDER BY id"),
              (std::vector<std::string>{"message deleted", "secret"}));
    make_read_only();
    // The conversation is now the right one for m2, so there is a line to change and it is the
    // write that fails.
    EXPECT_EQ(db_task_redact(db, kServer, "alice", "m2"),
              (RedactAnswer{StoreTaskStatus::StoreError, std::nullopt}));
    profile.break_lock();
    EXPECT_EQ(db_task_redact(db, kServer, "alice", "m2"),
              (RedactAnswer{StoreTaskStatus::Unavailable, std::nullopt}));
}

TEST_F(StoreTasksTest, CasemappingRecordsTheMapping) {
    auto& db = profile.database();
    EXPECT_EQ(db_task_casemapping(db, kServer, Casemapping::Ascii), StoreTaskStatus::Done);
    EXPECT_EQ(profile.one("SELECT casemapping FROM servers WHERE id=1"), "ascii");
    // Server 99 has no row. That is a store error and not Done, so the caller learns that no
    // mapping was recorded.
    EXPECT_EQ(db_task_casemapping(db, 99, Casemapping::Ascii), StoreTaskStatus::StoreError);
    profile.break_lock();
    EXPECT_EQ(db_task_casemapping(db, kServer, Casemapping::Rfc1459), StoreTaskStatus::Unavailable);
    // Rfc1459 was asked for with the lock broken, so the old value shows that nothing was written.
    EXPECT_EQ(profile.one("SELECT casemapping FROM servers WHERE id=1"), "ascii");
}

// Rfc1459 is the answer when no other mapping can be read: server 1 was given none, 99 has no row,
// and server 2 loses its ascii once the lock is broken.
TEST_F(StoreTasksTest, TheSavedCasemappingFallsBackToRfc1459) {
    profile.add_server(2, "net2", "me", "ascii");
    auto& db = profile.database();
    EXPECT_EQ(saved_casemapping(db, 2), Casemapping::Ascii);
    EXPECT_EQ(saved_casemapping(db, kServer), Casemapping::Rfc1459);
    EXPECT_EQ(saved_casemapping(db, 99), Casemapping::Rfc1459);
    profile.break_lock();
    EXPECT_EQ(saved_casemapping(db, 2), Casemapping::Rfc1459);
}

// A catch-up point that answers from a table and records what it was asked.
struct ScriptedCatchUp {
    std::map<std::string, CatchUp> answers;
    std::vector<std::string> asked;

    // The callback points back to this object, which must outlive it and must not be moved.
    HistoryCatchUpPoint callback() {
        return [this](std::string_view buffer) {
            asked.emplace_back(buffer);
            // at() throws std::out_of_range for a buffer without an entry, so a question the test
            // did not plan for makes it fail.
            return answers.at(std::string(buffer));
        };
    }
};

// Each buffer covers one rule. For a, the given time 1000 is not past the saved point 1000, so it
// is left out; c has 500 against 400 and is fetched from 400. b has no saved point and goes in
// without a time, d is left out because saving is off, and e has no given time to compare, so it
// goes in with 999.
TEST(SessionStoreTasks, SelectCatchUpTargets) {
    ScriptedCatchUp point{{{"a", {CatchUp::Kind::Time, 1000}},
                           {"b", {CatchUp::Kind::NoTime, 0}},
                           {"c", {CatchUp::Kind::Time, 400}},
                           {"d", {CatchUp::Kind::SavingOff, 0}},
                           {"e", {CatchUp::Kind::Time, 999}}},
                          {}};
    EXPECT_EQ(db_task_catch_up_targets(point.callback(), {{"a", 1000},
                                                          {"b", std::nullopt},
                                                          {"c", 500},
                                                          {"d", std::nullopt},
                                                          {"e", std::nullopt}}),
              (std::vector<CatchUpTarget>{{"b", std::nullopt}, {"c", 400}, {"e", 999}}));
    EXPECT_EQ(point.asked, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // A default-built CatchUp selects nothing, with or without a given time, just as SavingOff
    // does for d.
    ScriptedCatchUp off{{{"a", {}}, {"b", {}}}, {}};
    EXPECT_TRUE(select_catch_up_targets(off.callback(), {{"a", 1}, {"b", std::nullopt}}).empty());
}

// The server buffer goes by the name * when the callback is asked, and the answers come back
// unchanged.
TEST(SessionStoreTasks, BufferTasksAskTheCallback) {
    ScriptedCatchUp point{{{"*", {CatchUp::Kind::NoTime, 0}}, {"#c", {CatchUp::Kind::Time, 5000}}},
                          {}};
    EXPECT_EQ(db_task_catch_up_server_buffer(point.callback()),
              (CatchUp{CatchUp::Kind::NoTime, 0}));
    EXPECT_EQ(db_task_catch_up_buffer(point.callback(), "#c"),
              (CatchUp{CatchUp::Kind::Time, 5000}));
    EXPECT_EQ(point.asked, (std::vector<std::string>{"*", "#c"}));

    std::vector<std::pair<std::uint16_t, std::uint64_t>> saved;
    db_task_save_sts_policy(
        [&](std::uint16_t port, std::uint64_t duration) { saved.emplace_back(port, duration); },
        6697, 3600);
    EXPECT_EQ(saved, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{6697, 3600}}));
}

// Lines from * do not move the catch-up point. #chan has a newer note, yet the point is bob's line
// ten seconds earlier, given in milliseconds; #quiet has only a note and therefore no time.
TEST_F(StoreTasksTest, CatchUpPointCallbackReadsTheProfile) {
    profile.add_line(kServer, "#chan", "bob", "hi", kTestNowSeconds - 10);
    profile.add_line(kServer, "#chan", "*", "note", kTestNowSeconds);
    profile.add_line(kServer, "#quiet", "*", "note", kTestNowSeconds);
    auto point = make_history_catch_up_point(profile.handle(), kServer);
    EXPECT_EQ(point("#CHAN"), (CatchUp{CatchUp::Kind::Time, (kTestNowSeconds - 10) * 1000}));
    EXPECT_EQ(point("#quiet"), (CatchUp{CatchUp::Kind::NoTime, 0}));
    // The callback was made before this change and still answers by it, so it reads the setting
    // when called and not when made.
    profile.sql("UPDATE history_settings SET enabled=0;");
    EXPECT_EQ(point("#chan"), (CatchUp{CatchUp::Kind::SavingOff, 0}));
    // Saving goes back on so that the last SavingOff can only come from the broken lock.
    profile.sql("UPDATE history_settings SET enabled=1;");
    profile.break_lock();
    EXPECT_EQ(point("#chan"), (CatchUp{CatchUp::Kind::SavingOff, 0}));
}

TEST_F(StoreTasksTest, StsCallbackRecordsUnlessTheLockIsBroken) {
    auto save = make_save_sts_policy(profile.handle(), "irc.example", profile.clock());
    save(6697, 60);
    {
        auto guard = profile.database().lock();
        auto map = load_sts_map(**guard);
        ASSERT_TRUE(map);
        // The duration of 60 seconds is stored as a moment: now in milliseconds plus 60,000.
        EXPECT_EQ(*map, (StsMap{{"irc.example", {6697, kTestNowSeconds * 1000 + 60'000}}}));
    }
    profile.break_lock();
    save(7000, 60);  // nothing happens, nothing is thrown
    // Port 6697 is still in the raw settings text, so the save for port 7000 did not replace it.
    EXPECT_NE(profile.one("SELECT value FROM settings WHERE name='sts'").find("6697"),
              std::string::npos);
}

}  // namespace
}  // namespace vorn
