// Member events that queue up behind one another, as in a netsplit: their
// system lines are stored in runs with the received lines around them, and
// subscribers still see what handling one event at a time gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/journal/journal.hpp"
#include "core/profile/servers/ignores.hpp"
#include "tests/support/journal_test_support.hpp"

// Named apart: the unity build puts this file beside journal_test.cpp.
namespace vorn::member_runs {
namespace {

using namespace test;

const std::string kNow = std::to_string(kTestNowSeconds);

SessionEvent joined(std::string channel) {
    return SessionEvent{JoinedEvent{std::move(channel)}};
}

Member member(std::string nickname) {
    return Member{std::move(nickname), "", "", "", false, false, ""};
}

SessionEvent members(std::string channel, std::vector<std::string> nicknames) {
    std::vector<Member> list;
    for (auto& nickname : nicknames) {
        list.push_back(member(std::move(nickname)));
    }
    return SessionEvent{MembersEvent{std::move(channel), std::move(list)}};
}

SessionEvent joins(std::string channel, std::string nickname) {
    return SessionEvent{MemberJoinedEvent{std::move(channel), member(std::move(nickname))}};
}

SessionEvent quits(std::string nickname, std::string reason = {}) {
    return SessionEvent{MemberQuitEvent{std::move(nickname), std::move(reason), {}}};
}

// Counts the write transactions the profile commits.
class CommitCounter {
public:
    explicit CommitCounter(test::TestProfile& profile) : m_profile(profile) {
        auto guard = m_profile.database().lock();
        sqlite3_commit_hook((**guard).connection().handle(), &CommitCounter::count, &m_commits);
    }
    CommitCounter(const CommitCounter&) = delete;
    CommitCounter& operator=(const CommitCounter&) = delete;
    ~CommitCounter() {
        auto guard = m_profile.database().lock();
        sqlite3_commit_hook((**guard).connection().handle(), nullptr, nullptr);
    }

    int commits() const { return m_commits.load(); }

private:
    static int count(void* commits) {
        ++*static_cast<std::atomic<int>*>(commits);
        return 0;
    }

    test::TestProfile& m_profile;
    std::atomic<int> m_commits{0};
};

// How the events reach the journal: all queued before it starts, or sent
// while the profile is held, so that it takes them as they come.
enum class Arrival { Queued, BehindABusyProfile };

void deliver(JournalHarness& journal, std::vector<SessionEvent> events, Arrival arrival) {
    if (arrival == Arrival::Queued) {
        journal.start_queued(std::move(events));
        return;
    }
    journal.start();
    auto held = journal.profile().database().lock();
    journal.send(std::move(events));
}

// Members join a second channel, rename, quit, speak and set modes in one
// burst. Each quit and rename finds every channel the member was in at that
// moment, including one joined earlier in the same burst; an ignored member's
// quit leaves no line; lines and messages keep the server's order and their
// ids, however the burst is cut into runs.
TEST(JournalRunsTest, AMemberBurstGivesTheLinesOfOneEventAtATime) {
    const SessionEvent bob_joins_b = joins("#b", "bob");
    const SessionEvent carol_renamed{MemberRenamedEvent{"carol", "caz", {}}};
    const SessionEvent mode{ChannelModeEvent{"#a", "op", "+m"}};
    const SessionEvent op_leaves{MemberLeftEvent{"#a", "op", ""}};
    const std::vector<SessionEvent> setup = {joined("#a"), joined("#b"),
                                             members("#a", {"bob", "carol", "dave", "op"}),
                                             members("#b", {"carol"})};
    const std::vector<SessionEvent> burst = {
        message("bob", "#a", "hi", std::nullopt, "m1"),
        bob_joins_b,
        quits("bob", "split"),
        carol_renamed,
        message("caz", "#b", "still here", std::nullopt, "m2"),
        quits("CAZ"),
        mode,
        quits("dave", "bye"),  // ignored in #a, the only channel he was in
        op_leaves,
        message("op", "#a", "from outside", std::nullopt, "m3"),
    };
    std::vector<StoredEvent> expected;
    for (const auto& event : setup) {
        expected.push_back(noted(event));
    }
    const std::vector<StoredEvent> published = {
        noted(message("bob", "#a", "hi", kJournalNowMs, "m1"), 1, false, false, true),
        noted(bob_joins_b),
        line("#b", "→ bob has joined #b", 2),
        noted(quits("bob", "split")),
        line("#a", "← bob has quit (split)", 3),
        line("#b", "← bob has quit (split)", 4),
        noted(carol_renamed),
        line("#a", "carol is now known as caz", 5),
        line("#b", "carol is now known as caz", 6),
        noted(message("caz", "#b", "still here", kJournalNowMs, "m2"), 7, false, false, true),
        noted(quits("CAZ")),
        line("#a", "← CAZ has quit", 8),
        line("#b", "← CAZ has quit", 9),
        noted(mode),
        line("#a", "op sets mode +m", 10),
        noted(quits("dave", "bye")),
        noted(op_leaves),
        line("#a", "← op has left #a", 11),
        noted(message("op", "#a", "from outside", kJournalNowMs, "m3"), 12, false, false, true),
        connection_ended(),
    };
    expected.insert(expected.end(), published.begin(), published.end());
    const std::vector<std::string> rows = {
        "1|#a|bob|hi|" + kNow + "|m1",
        "2|#b|*|→ bob has joined #b|" + kNow + "|-",
        "3|#a|*|← bob has quit (split)|" + kNow + "|-",
        "4|#b|*|← bob has quit (split)|" + kNow + "|-",
        "5|#a|*|carol is now known as caz|" + kNow + "|-",
        "6|#b|*|carol is now known as caz|" + kNow + "|-",
        "7|#b|caz|still here|" + kNow + "|m2",
        "8|#a|*|← CAZ has quit|" + kNow + "|-",
        "9|#b|*|← CAZ has quit|" + kNow + "|-",
        "10|#a|*|op sets mode +m|" + kNow + "|-",
        "11|#a|*|← op has left #a|" + kNow + "|-",
        "12|#a|op|from outside|" + kNow + "|m3",
    };
    struct Case {
        Arrival arrival;
        std::size_t max_shared_lines;
        // Write transactions, when the runs are known: one per run.
        std::optional<int> commits;
    };
    const Case cases[] = {
        {Arrival::Queued, 64, 1},
        {Arrival::Queued, 5, 4},  // runs end at 5 events or 5 lines
        {Arrival::Queued, 1, 9},  // each event alone: one per event with lines
        {Arrival::BehindABusyProfile, 64, std::nullopt},
        {Arrival::BehindABusyProfile, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max_shared_lines << ", "
                                        << (c.arrival == Arrival::Queued ? "queued" : "busy"));
        JournalHarness journal;
        journal.set_max_shared_lines(c.max_shared_lines);
        {
            auto guard = journal.profile().database().lock();
            ASSERT_TRUE(add_ignore_entry(**guard, 1, "dave", "#a"));
        }
        CommitCounter counter(journal.profile());
        std::vector<SessionEvent> events = setup;
        events.insert(events.end(), burst.begin(), burst.end());
        deliver(journal, std::move(events), c.arrival);
        EXPECT_EQ(journal.close(), numbered(expected));
        EXPECT_EQ(journal.lines(), rows);
        if (c.commits) {
            EXPECT_EQ(counter.commits(), *c.commits);
        }
    }
}

// The switches, the history setting, the ignore list and store failures
// decide for each line of a run as they do for a line stored alone.
TEST(JournalRunsTest, EachLineOfARunIsGatedFilteredAndFailedOnItsOwn) {
    const std::vector<SessionEvent> setup = {
        joined("#a"), joined("#b"), members("#a", {"bob", "dave"}), members("#b", {"bob"})};
    const std::vector<SessionEvent> burst = {
        quits("bob"),
        message("dave", "#a", "x", std::nullopt, "m1"),
        joins("#a", "erin"),
        quits("dave"),
    };
    const StoredEvent dave_says = noted(message("dave", "#a", "x", kJournalNowMs, "m1"));
    struct Case {
        const char* name;
        std::function<void(JournalHarness&)> prepare;
        std::vector<StoredEvent> published;  // after the setup's events
        std::vector<std::string> rows;       // buffer, sender, text
    };
    const auto said = [&](std::optional<std::int64_t> id, bool failed = false) {
        return noted(dave_says.event, id, failed, false, true);
    };
    const Case cases[] = {
        {"all shown",
         [](JournalHarness&) {},
         {noted(quits("bob")), line("#a", "← bob has quit", 1), line("#b", "← bob has quit", 2),
          said(3), noted(joins("#a", "erin")), line("#a", "→ erin has joined #a", 4),
          noted(quits("dave")), line("#a", "← dave has quit", 5)},
         {"#a|*|← bob has quit", "#b|*|← bob has quit", "#a|dave|x", "#a|*|→ erin has joined #a",
          "#a|*|← dave has quit"}},
        {"quits not shown",
         [](JournalHarness& journal) {
             GeneralSettings settings;
             settings.show_quit = false;
             replace_settings(journal.settings(), settings);
         },
         {noted(quits("bob")), said(1), noted(joins("#a", "erin")),
          line("#a", "→ erin has joined #a", 2), noted(quits("dave"))},
         {"#a|dave|x", "#a|*|→ erin has joined #a"}},
        {"history off",
         [](JournalHarness& journal) {
             journal.profile().sql("UPDATE history_settings SET enabled=0;");
         },
         {noted(quits("bob")), line("#a", "← bob has quit"), line("#b", "← bob has quit"),
          said(std::nullopt), noted(joins("#a", "erin")), line("#a", "→ erin has joined #a"),
          noted(quits("dave")), line("#a", "← dave has quit")},
         {}},
        {"bob ignored on the server, dave in #b only",
         [](JournalHarness& journal) {
             auto guard = journal.profile().database().lock();
             ASSERT_TRUE(add_ignore_entry(**guard, 1, "BOB", ""));
             ASSERT_TRUE(add_ignore_entry(**guard, 1, "dave", "#b"));
         },
         {noted(quits("bob")), said(1), noted(joins("#a", "erin")),
          line("#a", "→ erin has joined #a", 2), noted(quits("dave")),
          line("#a", "← dave has quit", 3)},
         {"#a|dave|x", "#a|*|→ erin has joined #a", "#a|*|← dave has quit"}},
        {"one line refused",
         [](JournalHarness& journal) {
             journal.profile().execute(
                 "CREATE TEMP TRIGGER refuse_erin BEFORE INSERT ON main.messages "
                 "WHEN NEW.text LIKE '%erin%' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         },
         {noted(quits("bob")), line("#a", "← bob has quit", 1), line("#b", "← bob has quit", 2),
          said(3), noted(joins("#a", "erin")),
          line("#a", "→ erin has joined #a", std::nullopt, true), noted(quits("dave")),
          line("#a", "← dave has quit", 4)},
         {"#a|*|← bob has quit", "#b|*|← bob has quit", "#a|dave|x", "#a|*|← dave has quit"}},
        {"commit refused",
         [](JournalHarness& journal) {
             // Each stored line leaves a row breaking a deferred foreign key:
             // every statement passes, and only the commit refuses.
             journal.profile().execute(
                 "CREATE TEMP TABLE parents(id INTEGER PRIMARY KEY);"
                 "CREATE TEMP TABLE orphans(parent INTEGER REFERENCES parents(id) DEFERRABLE "
                 "INITIALLY DEFERRED);"
                 "CREATE TEMP TRIGGER orphan AFTER INSERT ON main.messages BEGIN INSERT INTO "
                 "orphans VALUES (1); END;");
         },
         {noted(quits("bob")), line("#a", "← bob has quit", std::nullopt, true),
          line("#b", "← bob has quit", std::nullopt, true), said(std::nullopt, true),
          noted(joins("#a", "erin")), line("#a", "→ erin has joined #a", std::nullopt, true),
          noted(quits("dave")), line("#a", "← dave has quit", std::nullopt, true)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHarness journal;
        c.prepare(journal);
        CommitCounter counter(journal.profile());
        std::vector<SessionEvent> events = setup;
        events.insert(events.end(), burst.begin(), burst.end());
        journal.start_queued(std::move(events));
        std::vector<StoredEvent> expected;
        for (const auto& event : setup) {
            expected.push_back(noted(event));
        }
        expected.insert(expected.end(), c.published.begin(), c.published.end());
        expected.push_back(connection_ended());
        EXPECT_EQ(journal.close(), numbered(expected));
        EXPECT_EQ(journal.profile().rows("SELECT buffer, sender, text FROM messages ORDER BY id"),
                  c.rows);
        EXPECT_LE(counter.commits(), 1);
    }
}

}  // namespace
}  // namespace vorn::member_runs
