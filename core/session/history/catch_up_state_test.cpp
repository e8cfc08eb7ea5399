/*
 * Drives the catch-up functions as a session would, passing in targets, profile answers, ended
 * batches and refusals, and compares the request line each call gives back. No server or clock is
 * involved: times derive from one fixed instant and batches are built by hand. The state carries
 * over from call to call, so within a test the order of the calls is part of what is checked.
 * Beside the line, tests look at the folded name that is pending and at the request records,
 * because these decide what the next call does.
 */
#include "core/session/history/catch_up_state.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// 2026-01-02T03:04:05.000Z
constexpr std::int64_t kTime = 1767323045000;

// Turns the absence of a request into "-", which no request line can equal, so one string
// comparison covers both outcomes and a failure prints the unexpected line.
std::string written(const std::optional<std::string>& line) {
    return line.value_or("-");
}

// Thirty days back from 2 January crosses a 31-day December and lands on 3 December at the same
// time of day. The older bound is written first.
TEST(CatchUpState, TheTargetsRequestCoversThirtyDays) {
    EXPECT_EQ(targets_request(kTime, 50),
              "CHATHISTORY TARGETS timestamp=2025-12-03T03:04:05.000Z "
              "timestamp=2026-01-02T03:04:05.000Z 50\r\n");
}

TEST(CatchUpState, QueuedTargetsGoOutOneAtATime) {
    CatchUpState state;
    const CatchUpSettings settings{Casemapping::Rfc1459, 100, false};
    // A target without a time is asked for with LATEST and "*", one with a time with AFTER. Only
    // Alice goes out here; bob stays in the queue.
    EXPECT_EQ(written(queue_catch_up(state, {{"Alice", std::nullopt}, {"bob", kTime}}, settings)),
              "CHATHISTORY LATEST Alice * 100\r\n");
    // More targets while one is out only join the queue.
    EXPECT_EQ(written(queue_catch_up(state, {{"carol[1]", std::nullopt}}, settings)), "-");
    // The line keeps the spelling "Alice", while the pending name and the record use the folded
    // one. Both must be folded alike, since the end of a batch is matched against them.
    EXPECT_EQ(state.pending, "alice");
    EXPECT_EQ(state.requests.at("alice"), (HistoryRequest{1, false, std::nullopt, std::nullopt}));

    // A batch for someone else, or a channel, moves nothing.
    EXPECT_EQ(written(history_batch_ended(state, {"#c", 3, kTime, std::nullopt}, settings)), "-");
    // "ALICE" folds to the pending "alice". Two lines are fewer than the limit of 100, and the
    // request was not an AFTER one, so the conversation is done and bob is sent in the same call.
    EXPECT_EQ(written(history_batch_ended(state, {"ALICE", 2, kTime, std::nullopt}, settings)),
              "CHATHISTORY AFTER bob timestamp=2026-01-02T03:04:05.000Z 100\r\n");
    EXPECT_EQ(state.requests.count("alice"), 0u);
    EXPECT_EQ(state.requests.at("bob"), (HistoryRequest{1, true, std::nullopt, std::nullopt}));
    // A refusal gives up the one that is out.
    EXPECT_EQ(written(history_request_failed(state, settings)),
              "CHATHISTORY LATEST carol[1] * 100\r\n");
    EXPECT_EQ(state.requests.count("bob"), 0u);
    // Under the RFC 1459 casemapping "[" and "]" fold to "{" and "}", so a batch named "carol{1}"
    // ends the request that was written for "carol[1]".
    EXPECT_EQ(state.pending, "carol{1}");
    EXPECT_EQ(
        written(history_batch_ended(state, {"carol{1}", 0, std::nullopt, std::nullopt}, settings)),
        "-");
    // An empty batch finishes its conversation like a short one. With the queue drained nothing
    // replaces the pending name, and a refusal that comes now finds nothing to give up.
    EXPECT_FALSE(state.pending);
    EXPECT_TRUE(state.requests.empty());
    EXPECT_EQ(written(history_request_failed(state, settings)), "-");
}

// A name that cannot be written is skipped without taking the pending place, so it cannot block
// the names behind it: three are passed over in one call and "ok" goes out.
TEST(CatchUpState, NamesThatWouldChangeTheLineAreNeverWritten) {
    CatchUpState state;
    const CatchUpSettings settings{Casemapping::Rfc1459, 100, true};
    EXPECT_EQ(
        written(queue_catch_up(
            state, {{":evil", std::nullopt}, {"two words", kTime}, {"", kTime}, {"ok", kTime}},
            settings)),
        "CHATHISTORY AFTER ok timestamp=2026-01-02T03:04:05.000Z 100\r\n");
    EXPECT_TRUE(state.queue.empty());
    EXPECT_EQ(state.requests.size(), 1u);

    // A batch whose target would change the follow-up ends that catch-up.
    state.requests["bad target"] = HistoryRequest{1, true, std::nullopt, std::nullopt};
    // The page is full and has a usable msgid, so only the target's name stops the follow-up. The
    // record is dropped, and no queued request follows because "ok" is still the pending one.
    EXPECT_EQ(written(history_batch_ended(state, {"bad target", 100, kTime, "m1"}, settings)), "-");
    EXPECT_EQ(state.requests.count("bad target"), 0u);

    for (const auto* channel : {":#c", "#a b", "#\r\n"}) {
        EXPECT_EQ(written(channel_history_request(state, channel, CatchUp{CatchUp::Kind::NoTime, 0},
                                                  settings)),
                  "-")
            << channel;
    }
    // The one record left is that of "ok": a refused channel name must not leave a record behind,
    // as no batch would come to end it.
    EXPECT_EQ(state.requests.size(), 1u);
}

TEST(CatchUpState, ChannelRequestsFollowTheProfilesAnswer) {
    struct Case {
        CatchUp answer;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{CatchUp::Kind::SavingOff, 0}, "-"},
        {{CatchUp::Kind::NoTime, 0}, "CHATHISTORY LATEST #Chan * 20\r\n"},
        {{CatchUp::Kind::Time, kTime},
         "CHATHISTORY AFTER #Chan timestamp=2026-01-02T03:04:05.000Z 20\r\n"},
    };
    for (const auto& c : cases) {
        CatchUpState state;
        // Stands for a queued request that is out. A channel request must neither wait for it nor
        // replace it.
        state.pending = "bob";
        const CatchUpSettings settings{Casemapping::Ascii, 20, false};
        EXPECT_EQ(written(channel_history_request(state, "#Chan", c.answer, settings)), c.line);
        if (c.line != "-") {
            // The second field is true only for an answer with a time, since only then may a full
            // page be followed by another request. The key is folded, though the line says
            // "#Chan".
            EXPECT_EQ(state.requests.at("#chan"),
                      (HistoryRequest{1, c.answer.kind == CatchUp::Kind::Time, std::nullopt,
                                      std::nullopt}));
        }
        EXPECT_EQ(state.pending, "bob") << "channel requests never wait for the queue";
    }
}

// Each row plants one request record, ends one batch for it with a limit of 50, and checks the
// line and the updated record. A batch counts as full from 50 lines up, so the row with 60 is
// paged on too, still asking for 50.
TEST(CatchUpState, FullPagesAfterATimeArePagedOn) {
    struct Case {
        std::string name;
        HistoryRequest request;
        HistoryBatch batch;
        bool msgref_msgid;
        std::string line;
        std::uint8_t made_after;  // 0: the request is done
    };
    const std::vector<Case> cases = {
        {"full page, by msgid",
         {1, true, std::nullopt, std::nullopt},
         {"#c", 50, kTime, "m50"},
         true,
         "CHATHISTORY AFTER #c msgid=m50 50\r\n",
         2},
        // Lines of the newest millisecond may not have fit: ask from one
        // millisecond earlier; their msgids let the repeats be dropped.
        {"full page, msgid not taken",
         {1, true, std::nullopt, std::nullopt},
         {"#c", 50, kTime, "m50"},
         false,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:04.999Z 50\r\n",
         2},
        {"full page, no msgid",
         {4, true, std::nullopt, std::nullopt},
         {"#c", 50, kTime, std::nullopt},
         true,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:05.000Z 50\r\n",
         5},
        {"full page, a msgid that would change the line",
         {1, true, std::nullopt, std::nullopt},
         {"#c", 50, kTime, ":x y"},
         true,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:04.999Z 50\r\n",
         2},
        {"full page ending on a new msgid",
         {2, true, "m50", std::nullopt},
         {"#c", 50, kTime, "m80"},
         false,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:04.999Z 50\r\n",
         3},
        {"full page ending where the last one did",
         {2, true, "m50", std::nullopt},
         {"#c", 50, kTime, "m50"},
         false,
         "-",
         0},
        // Asked from a millisecond before its newest time, the page came back
        // ending in that millisecond again: it holds more lines than a page.
        {"full page still ending in the millisecond stepped back into",
         {2, true, "m50", kTime},
         {"#c", 50, kTime, "m50"},
         false,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:05.000Z 50\r\n",
         3},
        {"full page past the millisecond stepped back into",
         {2, true, "m50", kTime - 1000},
         {"#c", 50, kTime, "m80"},
         false,
         "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:04.999Z 50\r\n",
         3},
        {"the ninth follow-up",
         {9, true, std::nullopt, std::nullopt},
         {"#c", 60, kTime, "m"},
         true,
         "CHATHISTORY AFTER #c msgid=m 50\r\n",
         10},
        {"after ten requests",
         {10, true, std::nullopt, std::nullopt},
         {"#c", 50, kTime, "m"},
         true,
         "-",
         0},
        {"a short page",
         {1, true, std::nullopt, std::nullopt},
         {"#c", 49, kTime, "m"},
         true,
         "-",
         0},
        {"no time in the page",
         {1, true, std::nullopt, std::nullopt},
         {"#c", 50, std::nullopt, "m"},
         true,
         "-",
         0},
        {"a latest request",
         {1, false, std::nullopt, std::nullopt},
         {"#c", 50, kTime, "m"},
         true,
         "-",
         0},
    };
    for (const auto& c : cases) {
        CatchUpState state;
        // Nothing is pending or queued in this state, so "-" means that paging stopped, and a line
        // can only be a follow-up.
        state.requests["#c"] = c.request;
        const CatchUpSettings settings{Casemapping::Rfc1459, 50, c.msgref_msgid};
        EXPECT_EQ(written(history_batch_ended(state, c.batch, settings)), c.line) << c.name;
        if (c.made_after == 0) {
            EXPECT_EQ(state.requests.count("#c"), 0u) << c.name;
        } else {
            EXPECT_EQ(state.requests.at("#c").made, c.made_after) << c.name;
            // The msgid is remembered even when it could not be written into the line, because it
            // also serves to notice a page that repeats.
            EXPECT_EQ(state.requests.at("#c").last_msgid, c.batch.last_msgid) << c.name;
        }
    }
}

// A server that takes no msgid references and answers AFTER a time with the
// lines strictly after it, at millisecond precision.
TEST(CatchUpState, AMillisecondFullerThanAPageIsLeftAndPagingGoesOn) {
    const CatchUpSettings settings{Casemapping::Rfc1459, 2, false};
    // Two lines equal the limit of 2, so each page built here is full and only its newest time and
    // msgid decide what follows.
    const auto page = [](std::int64_t latest, std::string msgid) {
        return HistoryBatch{"#c", 2, latest, std::move(msgid)};
    };
    CatchUpState state;
    ASSERT_TRUE(
        channel_history_request(state, "#c", {CatchUp::Kind::Time, kTime - 1000}, settings));
    // The follow-up starts at kTime - 1 and the record keeps kTime as the millisecond stepped back
    // from, which the next page is compared with.
    EXPECT_EQ(written(history_batch_ended(state, page(kTime, "m2"), settings)),
              "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:04.999Z 2\r\n");
    // The same two lines again: the millisecond holds more than a page.
    EXPECT_EQ(written(history_batch_ended(state, page(kTime, "m2"), settings)),
              "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:05.000Z 2\r\n");
    // The page ends on a later time and a new msgid, so stepping back applies again: from 05.007
    // to 05.006.
    EXPECT_EQ(written(history_batch_ended(state, page(kTime + 7, "m9"), settings)),
              "CHATHISTORY AFTER #c timestamp=2026-01-02T03:04:05.006Z 2\r\n");
    // One line is less than the limit, which ends the paging and removes the record.
    EXPECT_EQ(written(history_batch_ended(state, {"#c", 1, kTime + 8, "m10"}, settings)), "-");
    EXPECT_EQ(state.requests.count("#c"), 0u);

    // A server that answers AFTER that millisecond with its lines once more
    // is not asked again.
    ASSERT_TRUE(
        channel_history_request(state, "#c", {CatchUp::Kind::Time, kTime - 1000}, settings));
    history_batch_ended(state, page(kTime, "m2"), settings);
    history_batch_ended(state, page(kTime, "m2"), settings);
    // The second page already made the request start after kTime and cleared the time stepped back
    // from. A third page ending on "m2" is therefore judged by its msgid alone, counts as a repeat
    // and ends the paging.
    EXPECT_EQ(written(history_batch_ended(state, page(kTime, "m2"), settings)), "-");
    EXPECT_EQ(state.requests.count("#c"), 0u);
}

// A conversation holds the pending place until its last page, so bob is not asked for between two
// pages of alice. Without msgids there is nothing to drop repeats by, so the follow-up uses the
// newest time itself, 05.005, with no step back.
TEST(CatchUpState, AFollowUpKeepsTheQueueWaiting) {
    CatchUpState state;
    const CatchUpSettings settings{Casemapping::Rfc1459, 2, false};
    queue_catch_up(state, {{"alice", kTime}, {"bob", std::nullopt}}, settings);
    EXPECT_EQ(written(history_batch_ended(state, {"alice", 2, kTime + 5, std::nullopt}, settings)),
              "CHATHISTORY AFTER alice timestamp=2026-01-02T03:04:05.005Z 2\r\n");
    EXPECT_EQ(state.pending, "alice");
    EXPECT_EQ(written(history_batch_ended(state, {"alice", 1, kTime + 6, std::nullopt}, settings)),
              "CHATHISTORY LATEST bob * 2\r\n");
}

}  // namespace
}  // namespace vorn
