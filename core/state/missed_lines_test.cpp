// What a core hands its next subscriber of what nobody received: before the
// first subscription, and after an overflow, within bounded memory.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/state/session_core.hpp"

namespace vorn {
namespace {

SessionState missed_fresh() {
    return initial_session_state("me", Casemapping::Rfc1459);
}

StoredEvent missed_event(SessionEvent::Payload payload) {
    return StoredEvent{SessionEvent{std::move(payload)}, {}, false, false, false};
}

struct Said {
    std::string sender;
    std::string target;
    std::string text;
    std::optional<std::int64_t> time = 1000;
    bool mentioned = false;
    bool monitored = false;
    bool replayed = false;
};

StoredEvent said(const Said& s, std::optional<std::int64_t> id = {}) {
    MessageEvent message{s.sender, s.target, s.text, s.time, {}, s.replayed};
    return StoredEvent{SessionEvent{std::move(message)}, id, false, s.mentioned, s.monitored};
}

// Revisions of the handed-over lines and events, in the order a reader
// applies them.
std::vector<std::uint64_t> line_revisions(const MissedLines& missed) {
    std::vector<std::uint64_t> numbers;
    for (const auto& line : missed.lines) {
        numbers.push_back(line.revision);
    }
    return numbers;
}

std::vector<std::uint64_t> event_revisions(const MissedLines& missed) {
    std::vector<std::uint64_t> numbers;
    for (const auto& envelope : missed.events) {
        numbers.push_back(envelope.revision);
    }
    return numbers;
}

// Overflows a subscription of capacity 1 with one event, so that everything
// applied afterwards goes to the log.
std::shared_ptr<Subscription> overflowed(SessionCore& core) {
    auto reader = core.subscribe(1).subscription;
    core.apply_event(missed_event(TopicEvent{"#a", "one"}));
    core.apply_event(missed_event(TopicEvent{"#a", "two"}));
    return reader;
}

// The page subscribes only after the connection was started: what was
// applied before that is handed over once, and a later subscription gets
// only what an overflow lost.
TEST(MissedLines, TheFirstSubscriptionHandsOverWhatCameBeforeIt) {
    SessionCore core(missed_fresh());
    core.apply_event(said({"*", "*", "Connecting"}, 1));                  // 1
    core.apply_event(missed_event(NicknameFailedEvent{"me", "in use"}));  // 2
    core.apply_event(missed_event(ConnectedEvent{}));                     // 3: in the snapshot
    core.apply_event(said({"bob", "me", "hello"}, 2));                    // 4
    core.apply_event(said({"*", "#a", "-> bob joined"}, 3));              // 5
    StoredEvent playback = said({"carol", "#a", "old", 1, false, false, true}, 4);
    core.apply_event(std::move(playback));  // 6

    const auto first = core.subscribe(8);
    EXPECT_EQ(first.revision, 6u);
    ASSERT_TRUE(first.missed.has_value());
    EXPECT_EQ(line_revisions(*first.missed), (std::vector<std::uint64_t>{1, 4, 6}));
    EXPECT_EQ(event_revisions(*first.missed), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(first.missed->lines[1].buffer, "bob");
    EXPECT_TRUE(first.missed->lines[1].direct);
    EXPECT_TRUE(first.missed->lines[2].replayed);
    EXPECT_EQ(first.missed->buffers, (std::vector<MissedBuffer>{{"#a", false, false, 3}}));
    EXPECT_EQ(first.missed->dropped, 0u);

    // Followed live from here: a new subscription without an overflow has
    // nothing handed over, and one after an overflow only what it lost.
    core.apply_event(said({"bob", "#a", "live"}, 5));
    EXPECT_FALSE(core.subscribe(8).missed.has_value());
    auto reader = overflowed(core);
    core.apply_event(said({"bob", "#a", "lost"}, 6));
    const auto later = core.subscribe(8);
    ASSERT_TRUE(later.missed.has_value());
    ASSERT_EQ(later.missed->lines.size(), 1u);
    EXPECT_EQ(later.missed->lines[0].text, "lost");
    EXPECT_TRUE(later.missed->events.empty());
}

// Every event the reader tells the user of, or that changes what it shows,
// comes in order with the lines; events the snapshot answers for do not.
TEST(MissedLines, EventsTheReaderActsOnComeInOrderWithTheLines) {
    SessionCore core(missed_fresh());
    core.subscribe(1);  // the first subscription takes what came before
    auto reader = overflowed(core);
    constexpr std::uint64_t from = 3;  // after the two of the overflow
    const std::vector<StoredEvent> run{
        said({"bob", "#a", "hi me", 1000, true}, 10),
        missed_event(ReadMarkerEvent{"#a", 2000}),
        missed_event(RedactedEvent{"bob", "#a", "m1"}),
        missed_event(TypingEvent{"bob", "#a", Typing::Active}),
        missed_event(NicknameFailedEvent{"taken", "That nickname is already in use."}),
        missed_event(JoinFailedEvent{"#locked", "Cannot join channel (+k)"}),
        missed_event(MemberJoinedEvent{"#a", Member{"dave", {}, "", "", false, false, ""}}),
        missed_event(PartFailedEvent{"#b", "You're not on that channel"}),
        missed_event(LeftEvent{"#c"}),
        said({"carol", "me", "psst"}, 11),
        missed_event(KickedEvent{"#d", "op", "bye"}),
        missed_event(ServerErrorEvent{421, "FOO", "Unknown command"}),
        missed_event(TopicEvent{"#a", "new"}),
    };
    core.apply_events(run);
    const auto next = core.subscribe(8);
    ASSERT_TRUE(next.missed.has_value());
    EXPECT_EQ(line_revisions(*next.missed), (std::vector<std::uint64_t>{from, from + 9}));
    EXPECT_EQ(event_revisions(*next.missed),
              (std::vector<std::uint64_t>{from + 1, from + 2, from + 4, from + 5, from + 7,
                                          from + 8, from + 10, from + 11}));
    EXPECT_EQ(std::get<ReadMarkerEvent>(next.missed->events[0].stored.event.payload).time, 2000);
    EXPECT_EQ(std::get<NicknameFailedEvent>(next.missed->events[2].stored.event.payload).nickname,
              "taken");
}

// Past the bound, a line that would not notify shrinks to its conversation
// and the marks it would have set; lines that would notify keep their own
// room, and when even they are given up, their marks stay and each is counted.
TEST(MissedLines, BeyondTheBoundsGivenUpLinesKeepTheirMarksAndAreCounted) {
    SessionCore core(missed_fresh());
    core.subscribe(1);
    auto reader = overflowed(core);
    std::vector<StoredEvent> run;
    run.push_back(said({"bob", "#quiet", "first"}));
    run.push_back(said({"me", "#mine", "my own"}));
    run.push_back(said({"*", "*", "a server notice"}));
    run.push_back(said({"eve", "#watch", "keyword", 1000, false, true}));
    run.push_back(said({"bob", "#talk", "me: look", 1000, true}));
    run.push_back(said({"frank", "me", "psst"}));
    for (std::size_t i = 0; i < kMissedLinesKept; ++i) {
        run.push_back(said({"bob", "#flood", "plain"}));
    }
    core.apply_events(std::move(run));
    auto next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    const MissedLines& plain = *next.missed;
    // The four oldest lines that would not notify were given up, the
    // monitored one among them; the two that would were kept.
    EXPECT_EQ(plain.dropped, 4u);
    EXPECT_EQ(plain.unnotified, 0u);
    EXPECT_EQ(plain.lines.size(), kMissedLinesKept + 2);
    EXPECT_EQ(plain.lines[0].text, "me: look");
    EXPECT_EQ(plain.lines[1].text, "psst");
    EXPECT_EQ(plain.buffers, (std::vector<MissedBuffer>{{"#quiet", true, false},
                                                        {"#mine", false, false},
                                                        {"*", true, false},
                                                        {"#watch", true, false}}));

    // Now the lines that would notify overflow their own bound, and the
    // played-back and monitored ones theirs.
    auto again = overflowed(core);
    std::vector<StoredEvent> notable;
    notable.push_back(said({"frank", "me", "one"}));
    notable.push_back(said({"grace", "me", "played back", 1000, false, false, true}));
    notable.push_back(said({"bob", "#talk", "me: two", 1000, true}));
    notable.push_back(said({"eve", "#watch", "monitored", 1000, false, true}));
    for (std::size_t i = 0; i < kMissedNotableKept; ++i) {
        notable.push_back(said({"henry", "me", "spam"}));
    }
    for (std::size_t i = 0; i < kMissedLinesKept; ++i) {
        notable.push_back(said({"bob", "#flood", "plain"}));
    }
    core.apply_events(std::move(notable));
    next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    EXPECT_EQ(next.missed->dropped, 4u);
    // The direct line and the mention would have notified; the played-back
    // line and the monitored one would not have.
    EXPECT_EQ(next.missed->unnotified, 2u);
    EXPECT_EQ(next.missed->lines.size(), kMissedNotableKept + kMissedLinesKept);
    EXPECT_EQ(next.missed->buffers, (std::vector<MissedBuffer>{{"frank", true, true},
                                                               {"#talk", true, true},
                                                               {"grace", true, true},
                                                               {"#watch", true, false}}));
}

// With nothing saved every channel is monitored, so every channel line is;
// neither that nor a playback may push out a line that would notify.
TEST(MissedLines, LinesThatWouldNotifyOutlastAnyAmountOfChat) {
    SessionCore core(missed_fresh());
    core.subscribe(1);
    auto reader = overflowed(core);
    std::vector<StoredEvent> run;
    std::vector<std::string> notifying;
    constexpr std::size_t kLines = 3 * kMissedLinesKept / 2;
    for (std::size_t i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        const std::string channel = "#c" + std::to_string(i % 4);
        run.push_back(said({"bob", channel, "chat " + n, 1000, false, true}));
        if (i % 3 == 0) {
            run.push_back(said({"old", channel, "me: then " + n, 1000, true, true, true}));
            run.push_back(said({"ann", "me", "played " + n, 1000, false, false, true}));
        }
        if (i % 500 == 0) {
            run.push_back(said({"p" + n, "me", "private " + n}));
            run.push_back(said({"carol", channel, "me: mention " + n, 1000, true, true}));
            notifying.insert(notifying.end(), {"private " + n, "me: mention " + n});
        }
    }
    core.apply_events(std::move(run));
    const auto next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    EXPECT_EQ(next.missed->unnotified, 0u);
    EXPECT_GT(next.missed->dropped, 0u);
    std::vector<std::string> kept;
    for (const auto& line : next.missed->lines) {
        if ((line.direct || line.mentioned) && !line.replayed) {
            kept.push_back(line.text);
        }
    }
    EXPECT_EQ(kept, notifying);
}

// A bouncer's playback before the page's first subscription, every line of
// it monitored, leaves the live private line that came at the welcome.
TEST(MissedLines, APlaybackLeavesTheLivePrivateLineBeforeIt) {
    SessionCore core(missed_fresh());
    core.apply_event(missed_event(ConnectedEvent{}));
    core.apply_event(said({"bob", "me", "are you there?", 500}, 1));
    std::vector<StoredEvent> playback;
    constexpr std::size_t kPlayback = 12000;
    for (std::size_t i = 0; i < kPlayback; ++i) {
        const bool in_private = i % 10 == 0;
        playback.push_back(
            said({"carol", in_private ? "me" : "#a", "old", 100, false, !in_private, true},
                 static_cast<std::int64_t>(i) + 2));
    }
    core.apply_events(std::move(playback));
    const auto first = core.subscribe(1);
    ASSERT_TRUE(first.missed.has_value());
    EXPECT_EQ(first.missed->dropped, kPlayback - kMissedLinesKept);
    EXPECT_EQ(first.missed->unnotified, 0u);
    ASSERT_FALSE(first.missed->lines.empty());
    EXPECT_EQ(first.missed->lines.front().text, "are you there?");
    EXPECT_FALSE(first.missed->lines.front().replayed);
}

// A read marker clears the marks of the given-up lines it covers, whether it
// came after they were given up or before (the lines are given up later).
TEST(MissedLines, AReadMarkerClearsTheMarksOfTheGivenUpLinesItCovers) {
    SessionCore core(missed_fresh());
    core.subscribe(1);
    auto reader = overflowed(core);
    std::vector<StoredEvent> run;
    run.push_back(said({"bob", "#read", "me: seen elsewhere", 1000, true}));
    run.push_back(said({"bob", "#unread", "me: not yet", 5000, true}));
    run.push_back(said({"bob", "#later", "before the marker", 1000}));
    run.push_back(missed_event(ReadMarkerEvent{"#later", 1500}));
    run.push_back(said({"bob", "#later", "after the marker", 2000}));
    run.push_back(said({"bob", "#covered", "read before its give-up", 1000}));
    run.push_back(missed_event(ReadMarkerEvent{"#covered", 1000}));
    run.push_back(missed_event(ReadMarkerEvent{"#unread", 4000}));
    for (std::size_t i = 0; i < kMissedLinesKept; ++i) {
        run.push_back(said({"bob", "#flood", "plain"}));
    }
    run.push_back(missed_event(ReadMarkerEvent{"#read", 1000}));
    core.apply_events(std::move(run));
    const auto next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    // The mentions are notable and kept whole: they are the reader's to mark.
    EXPECT_EQ(next.missed->lines.size(), kMissedLinesKept + 2);
    EXPECT_EQ(next.missed->buffers,
              (std::vector<MissedBuffer>{{"#later", true, false}, {"#covered", false, false}}));
    EXPECT_EQ(event_revisions(*next.missed).size(), 4u);
}

// The user's own join is handed over whole, in order with the errors it
// clears and the lines around it: the reader clears what was told before it
// and opens the channel the user asked for, as it would have live.
TEST(MissedLines, TheUsersOwnJoinComesInOrderWithEverythingElse) {
    SessionCore core(missed_fresh());
    core.apply_event(missed_event(ConnectedEvent{}));                                   // 1
    core.apply_event(missed_event(ServerErrorEvent{422, "", "MOTD File is missing"}));  // 2
    core.apply_event(missed_event(JoinedEvent{"#a"}));                                  // 3
    core.apply_event(said({"bob", "#a", "hi"}, 1));                                     // 4
    const auto first = core.subscribe(1);
    ASSERT_TRUE(first.missed.has_value());
    EXPECT_EQ(event_revisions(*first.missed), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(line_revisions(*first.missed), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(first.missed->events[1].stored.event, SessionEvent{JoinedEvent{"#a"}});

    // Kicked and back within one overflow.
    auto reader = overflowed(core);  // 5, 6
    core.apply_events(
        {missed_event(KickedEvent{"#k", "op", "bye"}),  // 7
         said({"bob", "#k", "bye then"}, 2),            // 8
         missed_event(JoinedEvent{"#k"}),               // 9
         missed_event(MemberJoinedEvent{"#k", Member{"dave", {}, "", "", false, false, ""}}),
         said({"bob", "#k", "welcome back"}, 3)});  // 11
    const auto next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    EXPECT_EQ(event_revisions(*next.missed), (std::vector<std::uint64_t>{7, 9}));
    EXPECT_EQ(line_revisions(*next.missed), (std::vector<std::uint64_t>{8, 11}));
    EXPECT_EQ(next.missed->events[1].stored.event, SessionEvent{JoinedEvent{"#k"}});
}

// Each conversation the log names says where its saved lines that the log
// does not carry begin: the lowest stored id among its given-up lines and its
// system lines, lines never saved passed over.
TEST(MissedLines, EachConversationSaysWhereItsLinesNotCarriedBegin) {
    SessionCore core(missed_fresh());
    core.subscribe(1);
    auto reader = overflowed(core);
    StoredEvent failed = said({"bob", "#unsaved", "lost to the disk"});
    failed.storage_failed = true;
    std::vector<StoredEvent> run;
    run.push_back(said({"bob", "#mix", "first"}, 4));
    run.push_back(said({"*", "#mix", "-> dave joined"}, 9));
    run.push_back(said({"bob", "#MIX", "second"}, 3));
    run.push_back(said({"*", "#sys", "-> erin joined"}, 12));
    run.push_back(said({"*", "#sys", "<- erin quit"}, 11));
    run.push_back(said({"*", "#unsaved", "-> fay joined"}));
    run.push_back(said({"bob", "#unsaved", "never saved"}));
    run.push_back(std::move(failed));
    run.push_back(said({"bob", "#late", "never saved"}));
    run.push_back(said({"bob", "#late", "saved"}, 30));
    run.push_back(said({"me", "#own", "mine"}, 50));
    run.push_back(said({"bob", "me", "psst"}, 40));
    for (std::size_t i = 0; i < kMissedNotableKept; ++i) {
        run.push_back(said({"carol", "me", "spam"}));
    }
    for (std::size_t i = 0; i < kMissedLinesKept; ++i) {
        run.push_back(said({"bob", "#flood", "plain"}));
    }
    run.push_back(said({"bob", "#mix", "kept"}, 99));
    core.apply_events(std::move(run));
    const auto next = core.subscribe(1);
    ASSERT_TRUE(next.missed.has_value());
    std::map<std::string, std::optional<std::int64_t>> starts;
    for (const auto& buffer : next.missed->buffers) {
        starts.emplace(buffer.buffer, buffer.start);
    }
    const std::map<std::string, std::optional<std::int64_t>> expected{
        {"#mix", 3},  {"#sys", 11}, {"#unsaved", std::nullopt}, {"#late", 30},
        {"#own", 50}, {"bob", 40},  {"#flood", std::nullopt}};
    EXPECT_EQ(starts, expected);
}

// A flood of private lines from distinct senders grows neither the list of
// conversations nor anything else beyond its bound; each would-be
// notification is still counted.
TEST(MissedLines, ConversationNamesStayWithinTheirBound) {
    SessionCore core(missed_fresh());
    constexpr std::size_t kSenders = 80000;
    std::vector<StoredEvent> run;
    run.reserve(kSenders);
    for (std::size_t i = 0; i < kSenders; ++i) {
        run.push_back(said({"spam" + std::to_string(i), "me", "buy"}));
    }
    core.apply_events(std::move(run));
    const auto first = core.subscribe(1);
    ASSERT_TRUE(first.missed.has_value());
    EXPECT_EQ(first.missed->lines.size(), kMissedNotableKept);
    EXPECT_EQ(first.missed->lines.front().sender, "spam70000");
    EXPECT_EQ(first.missed->dropped, kSenders - kMissedNotableKept);
    EXPECT_EQ(first.missed->unnotified, kSenders - kMissedNotableKept);
    EXPECT_EQ(first.missed->buffers.size(), kMissedBuffersKept);
    EXPECT_EQ(first.missed->buffers.front(), (MissedBuffer{"spam0", true, true}));
}

}  // namespace
}  // namespace vorn
