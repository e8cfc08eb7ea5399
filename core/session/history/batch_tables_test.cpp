/*
 * Checks the batch tables by feeding them raw IRC lines and comparing what became of them. Two
 * helpers, run_multiline and history_fate, turn the step results into short marks, so that the
 * cases can be written as tables of lines and expected fates. The tables passed to the helpers
 * keep their state between calls, so the order of lines within a case matters. Expected times are
 * milliseconds since the Unix epoch.
 */
#include "core/session/history/batch_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/fatal_error.hpp"
#include "core/irc/server_time.hpp"
#include "core/irc/server_values.hpp"

namespace vorn {
namespace {

// A line that does not parse is a mistake in the test itself, so it throws instead of returning
// something a case could compare.
Message parsed(std::string_view line) {
    auto message = parse_message(line);
    if (!message) {
        throw FatalError("the test line does not parse: " + std::string(line));
    }
    return std::move(message).value();
}

// What the multiline step made of a run of lines: "-" for a consumed line,
// "=" for one passed on unchanged, else the joined message as written.
std::vector<std::string> run_multiline(BatchTables& tables, const std::vector<std::string>& lines) {
    std::vector<std::string> fates;
    for (const auto& line : lines) {
        const Message message = parsed(line);
        auto step = collect_multiline(tables, message, batch_tag_value(message.tags));
        // The joined message is tested first, because such a step also reports consumed as false
        // and would otherwise look like a line passed on.
        if (step.joined) {
            Message joined = *step.joined;
            // format_message cannot write the line feeds a joined text holds.
            std::replace(joined.params[1].begin(), joined.params[1].end(), '\n', '|');
            fates.push_back(format_message(joined));
        } else {
            fates.push_back(step.consumed ? "-" : "=");
        }
    }
    return fates;
}

// The expected message carries the time, msgid and source of the opening line, while the batch
// tags of the inner lines are gone. In the first case "a" and "b" are separated by a line feed,
// shown as "|", and the concatenated "c" follows directly: "a|bc".
TEST(BatchTables, MultilineBatchesJoinTheirLines) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<std::string> fates;
    };
    const std::string open =
        "@time=2026-01-02T03:04:05.006Z;msgid=m1 :al!a@h BATCH +ml "
        "draft/multiline #c";
    // A closing line alone yields "-" when the batch held no message, and "=" when its opening was
    // refused. The refused cases show that a batch without a target, or one whose opening is
    // itself tagged with a batch, leaves all its lines untouched.
    const std::vector<Case> cases = {
        {"lines, a concatenated one",
         {open, "@batch=ml :al!a@h PRIVMSG #c :a", "@batch=ml :al!a@h PRIVMSG #c :b",
          "@batch=ml;draft/multiline-concat :al!a@h PRIVMSG #c :c", "BATCH -ml"},
         {"-", "-", "-", "-", "@time=2026-01-02T03:04:05.006Z;msgid=m1 :al!a@h PRIVMSG #c a|bc"}},
        {"a notice among them makes a notice",
         {open, "@batch=ml :al!a@h PRIVMSG #c :a", "@batch=ml :al!a@h NOTICE #c :b",
          ":srv BATCH -ml"},
         {"-", "-", "-", "@time=2026-01-02T03:04:05.006Z;msgid=m1 :al!a@h NOTICE #c a|b"}},
        {"no message in it: nothing",
         {open, "@batch=ml :al!a@h TAGMSG #c", "BATCH -ml"},
         {"-", "-", "-"}},
        {"the type in any case",
         {"BATCH +x DRAFT/MULTILINE bob", "@batch=x PRIVMSG bob :hi", "BATCH -x"},
         {"-", "-", "PRIVMSG bob hi"}},
        {"no target: not read",
         {"BATCH +x draft/multiline", "@batch=x PRIVMSG bob :hi", "BATCH -x"},
         {"=", "=", "="}},
        {"inside another batch: not read",
         {"@batch=h BATCH +x draft/multiline bob", "@batch=x PRIVMSG bob :hi", "BATCH -x"},
         {"=", "=", "="}},
        {"other batches and lines pass",
         {"BATCH +n netsplit a b", "@batch=n :a!b@c QUIT :split", "BATCH -n",
          ":al!a@h PRIVMSG #c :plain"},
         {"=", "=", "=", "="}},
    };
    for (const auto& c : cases) {
        BatchTables tables;
        EXPECT_EQ(run_multiline(tables, c.lines), c.fates) << c.name;
        // Holds for refused batches too, since they never enter the table.
        EXPECT_TRUE(tables.multiline.empty()) << c.name;
    }
}

TEST(BatchTables, MultilineTextStopsAtItsBound) {
    BatchTables tables;
    // 65535 / 2 + 1 is 32768. One such line fits; a second with its line feed would make 65537
    // bytes, so the batch is marked too long. The concatenated third is then dropped without
    // another look at its size, and the close still delivers the first line.
    const std::string half(kMaxMultilineBytes / 2 + 1, 'x');
    const auto fates = run_multiline(
        tables, {"BATCH +ml draft/multiline bob", "@batch=ml PRIVMSG bob :" + half,
                 "@batch=ml PRIVMSG bob :" + half,  // with its line feed, one byte too many
                 "@batch=ml;draft/multiline-concat PRIVMSG bob :" + half, "BATCH -ml"});
    EXPECT_EQ(fates.back(), "PRIVMSG bob " + half);

    // Exactly at the bound, the line feed counted.
    const std::string first(kMaxMultilineBytes - 2, 'y');
    const auto full =
        run_multiline(tables, {"BATCH +f draft/multiline bob", "@batch=f PRIVMSG bob :" + first,
                               "@batch=f PRIVMSG bob :z", "BATCH -f"});
    EXPECT_EQ(full.back(), "PRIVMSG bob " + first + "|z");
}

TEST(BatchTables, AtMostEightMultilineBatchesAreOpen) {
    BatchTables tables;
    // The same tables are used for all calls, so m0 to m7 stay open together.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(run_multiline(tables, {"BATCH +m" + std::to_string(i) + " draft/multiline bob"}),
                  std::vector<std::string>{"-"});
    }
    // With eight open, m8 is refused at its opening, and its message and closing line pass on as
    // well. The count below shows that the refusal displaced none of the others.
    EXPECT_EQ(run_multiline(tables, {"BATCH +m8 draft/multiline bob", "@batch=m8 PRIVMSG bob :a",
                                     "BATCH -m8"}),
              (std::vector<std::string>{"=", "=", "="}));
    EXPECT_EQ(tables.multiline.size(), 8u);
}

TEST(BatchTables, TargetsAndNetworkBatchesCollectTheirLines) {
    BatchTables tables;
    // The lists are put in place directly, so this test does not depend on open_batch. Both are
    // open at once, and the batch tag decides which of them a line belongs to.
    tables.targets = CollectingBatch<HistoryTarget>{"t", {}};
    tables.networks = CollectingBatch<BouncerNetwork>{"n", {}};
    struct Case {
        std::string line;
        bool consumed;
    };
    // `consumed` tells whether the line belongs to an open list, not whether an entry was kept. A
    // PRIVMSG tagged "t" is consumed and leaves no entry, while the same kind of listing line with
    // an unknown tag or none passes on.
    const std::vector<Case> cases = {
        {"@batch=t :srv CHATHISTORY TARGETS alice 2026-01-02T03:04:05.006Z", true},
        {"@batch=t :srv chathistory targets #c bad-time", true},
        {"@batch=t :srv CHATHISTORY TARGETS bob", true},  // two parameters: dropped
        {"@batch=t :srv PRIVMSG me :hi", true},
        {"@batch=n :srv BOUNCER NETWORK 1 name=One;state=connected", true},
        {"@batch=n :srv BOUNCER NETWORK 2 *", true},  // deleted: not collected
        {"@batch=n :srv BOUNCER NETWORK 3", true},
        {"@batch=n :srv BOUNCER NETWORK :two words", true},
        {"@batch=other :srv CHATHISTORY TARGETS carol 2026-01-02T03:04:05.006Z", false},
        {":srv CHATHISTORY TARGETS carol 2026-01-02T03:04:05.006Z", false},
    };
    for (const auto& c : cases) {
        const Message message = parsed(c.line);
        EXPECT_EQ(collect_listing(tables, message, batch_tag_value(message.tags)), c.consumed)
            << c.line;
    }
    // An unreadable time does not cost the entry: "#c" stays, without a time. The line for bob
    // lacks the third parameter and the PRIVMSG is another command, so neither appears.
    EXPECT_EQ(tables.targets->entries,
              (std::vector<HistoryTarget>{{"alice", 1767323045006}, {"#c", std::nullopt}}));
    // Network 3 came without attributes and is kept with an empty list. The deleted network 2 and
    // the name with a space are missing.
    EXPECT_EQ(
        tables.networks->entries,
        (std::vector<BouncerNetwork>{{"1", {{"name", "One"}, {"state", "connected"}}}, {"3", {}}}));
}

TEST(BatchTables, ListsStopAtTheirBounds) {
    BatchTables tables;
    tables.targets = CollectingBatch<HistoryTarget>{"t", {}};
    tables.networks = CollectingBatch<BouncerNetwork>{"n", {}};
    // Five lines more than fit are sent, 1005 in all. They are all consumed, so the surplus does
    // not reach later handlers as ordinary lines.
    for (std::size_t i = 0; i < kMaxHistoryTargets + 5; ++i) {
        const Message message =
            parsed("@batch=t CHATHISTORY TARGETS n" + std::to_string(i) + " 2026-01-01T00:00:00Z");
        EXPECT_TRUE(collect_listing(tables, message, std::string("t")));
    }
    // The bound here is 1001, one above the reported limit, so 1006 lines leave 1001 entries.
    for (std::size_t i = 0; i < kMaxCollectedNetworks + 5; ++i) {
        const Message message = parsed("@batch=n BOUNCER NETWORK " + std::to_string(i) + " a=b");
        EXPECT_TRUE(collect_listing(tables, message, std::string("n")));
    }
    EXPECT_EQ(tables.targets->entries.size(), kMaxHistoryTargets);
    // Counting starts at n0, so the thousandth and last entry kept is n999: the first ones stay
    // and later ones are dropped.
    EXPECT_EQ(tables.targets->entries.back().name, "n999");
    EXPECT_EQ(tables.networks->entries.size(), kMaxCollectedNetworks);
}

std::optional<std::string> tag_of(const Message& message, std::string_view key) {
    for (const auto& tag : message.tags) {
        if (tag.key == key) {
            return tag.value;
        }
    }
    return std::nullopt;
}

// The fate of a line in history: "-" consumed, "=" passed on, "=>x" passed
// on with its target rewritten to x, "" not in history.
std::string history_fate(BatchTables& tables, std::string_view line) {
    // The nickname is fixed as "Me[1]" with RFC 1459 case rules. A line without a time or msgid
    // tag gives an empty fact, just as a caller would have it.
    const Message message = parsed(line);
    std::optional<std::int64_t> time;
    if (auto text = tag_of(message, "time")) {
        time = parse_server_time(*text);
    }
    const HistoryLineFacts facts{time, tag_of(message, "msgid"), "Me[1]", Casemapping::Rfc1459};
    const auto step = follow_history(tables, message, batch_tag_value(message.tags), facts);
    if (!step.in_history) {
        // A line outside history must never be reported as consumed, or it would vanish; the empty
        // mark alone would not show that.
        EXPECT_FALSE(step.consumed) << line;
        return "";
    }
    if (step.consumed) {
        return "-";
    }
    return step.target ? "=>" + *step.target : "=";
}

TEST(BatchTables, HistoryBatchesReplayTheirMessages) {
    BatchTables tables;
    const Message opening = parsed("BATCH +h chathistory Alice");
    // The BatchLine holds views into `opening`, so the message is kept in a named variable.
    open_batch(tables, opening, *read_batch_line(opening), false);
    const Message channel = parsed("BATCH +c CHATHISTORY #chan");
    open_batch(tables, channel, *read_batch_line(channel), false);
    struct Case {
        std::string line;
        std::string fate;
    };
    // The lines build on one another: "inner" counts as history between its opening and closing
    // lines and not after. A line to "ALICE" keeps its target despite the case, and the private
    // line in the channel batch is not rewritten either. The CTCP request is held back, whereas
    // the ACTION goes on.
    const std::vector<Case> cases = {
        {"@batch=h;time=2026-01-02T03:04:05.000Z;msgid=a1 :alice!a@h PRIVMSG OldNick :hi",
         "=>Me[1]"},
        {"@batch=h;time=2026-01-02T03:04:07.000Z :me{1}!m@h PRIVMSG ALICE :hello", "="},
        {"@batch=h;time=2026-01-02T03:04:06.000Z;msgid=a3 :alice!a@h PRIVMSG me :\x01VERSION\x01",
         "-"},
        {"@batch=h;msgid=a4 :alice!a@h NOTICE OldNick :\x01"
         "ACTION waves\x01",
         "=>Me[1]"},
        {"@batch=h :alice!a@h JOIN #x", "-"},
        {"@batch=h BATCH +inner draft/multiline alice", "-"},
        {"@batch=inner :alice!a@h PRIVMSG OldNick :nested", "=>Me[1]"},
        {"@batch=h BATCH -inner", "-"},
        {"@batch=inner :alice!a@h PRIVMSG OldNick :after its end", ""},
        {"@batch=c :bob!b@h PRIVMSG #chan :in the channel", "="},
        {"@batch=c :bob!b@h PRIVMSG bob :a private line in a channel batch", "="},
        {"@batch=other :bob!b@h PRIVMSG #chan :elsewhere", ""},
        {":bob!b@h PRIVMSG #chan :live", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history_fate(tables, c.line), c.fate) << c.line;
    }
    // Five messages count: the three private messages to the conversation, the notice and the
    // nested one; the JOIN and the BATCH lines do not. The newest time is that of the second
    // message, 03:04:07, although the third, at 03:04:06, came later. The msgid is empty because
    // the nested message, the last one, had none.
    const HistoryBatch expected{"Alice", 5, 1767323047000, std::nullopt};
    EXPECT_EQ(std::get<HistoryBatch>(close_batch(tables, "h")), expected);
    EXPECT_EQ(std::get<HistoryBatch>(close_batch(tables, "c")).count, 2u);
    // The first close removed the batch, so nothing is left to hand over.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(close_batch(tables, "h")));
}

TEST(BatchTables, AtMostAHundredNestedHistoryBatches) {
    BatchTables tables;
    const Message opening = parsed("BATCH +h CHATHISTORY #c");
    open_batch(tables, opening, *read_batch_line(opening), false);
    // The openings are consumed even past the bound, but n0 to n99 are the ones recorded. The type
    // "x" shows that a nested batch is followed whatever its type.
    for (int i = 0; i < 105; ++i) {
        EXPECT_EQ(history_fate(tables, "@batch=h BATCH +n" + std::to_string(i) + " x"), "-");
    }
    EXPECT_EQ(tables.history_refs.size(), kMaxNestedHistoryBatches);
    EXPECT_EQ(history_fate(tables, "@batch=n99 PRIVMSG #c :in"), "=");
    // n100 was never recorded, so its lines do not count as history, unlike those of n99.
    EXPECT_EQ(history_fate(tables, "@batch=n100 PRIVMSG #c :not followed"), "");
    EXPECT_EQ(history_fate(tables, "@batch=h BATCH -n3"), "-");
    // Closing n3 gives its place back: 100 becomes 99.
    EXPECT_EQ(tables.history_refs.size(), kMaxNestedHistoryBatches - 1);
}

TEST(BatchTables, OpeningAndClosingTheCollectingBatches) {
    struct Case {
        std::string name;
        std::vector<std::string> opening;
        bool bouncer_mode;
        std::string closed;  // what closing "x" hands over
    };
    // The closing reference is "x" throughout. In the last case "y" has taken the place of the
    // first list, so "x" finds nothing. A multiline opening also leaves nothing here, because
    // open_batch does not handle that type, and the network list needs bouncer mode.
    const std::vector<Case> cases = {
        {"history", {"BATCH +x chathistory bob"}, false, "history bob"},
        {"history without a target", {"BATCH +x chathistory"}, false, "nothing"},
        {"targets", {"BATCH +x DRAFT/CHATHISTORY-TARGETS"}, false, "targets"},
        {"networks", {"BATCH +x soju.im/bouncer-networks"}, true, "networks"},
        {"networks, not a bouncer", {"BATCH +x soju.im/bouncer-networks"}, false, "nothing"},
        {"other types", {"BATCH +x netjoin a b", "BATCH +x draft/multiline bob"}, true, "nothing"},
        {"a second list drops the first",
         {"BATCH +x draft/chathistory-targets", "BATCH +y draft/chathistory-targets"},
         false,
         "nothing"},
    };
    for (const auto& c : cases) {
        BatchTables tables;
        for (const auto& line : c.opening) {
            const Message message = parsed(line);
            open_batch(tables, message, *read_batch_line(message), c.bouncer_mode);
        }
        const auto closed = close_batch(tables, "x");
        // Stays as it is when close_batch returns monostate.
        std::string seen = "nothing";
        if (const auto* history = std::get_if<HistoryBatch>(&closed)) {
            seen = "history " + history->target;
        } else if (std::holds_alternative<ClosedTargets>(closed)) {
            seen = "targets";
        } else if (std::holds_alternative<ClosedNetworks>(closed)) {
            seen = "networks";
        }
        EXPECT_EQ(seen, c.closed) << c.name;
    }
}

TEST(BatchTables, ReadsBatchLines) {
    // Refused for a missing sign, for a sign without a name and for a command other than BATCH.
    EXPECT_FALSE(read_batch_line(parsed("BATCH x type")));
    EXPECT_FALSE(read_batch_line(parsed("BATCH +")));
    EXPECT_FALSE(read_batch_line(parsed("PRIVMSG +x :y")));
    // Named so that it outlives `closing`, whose reference is a view into it.
    const Message message = parsed("BATCH -abc");
    const auto closing = read_batch_line(message);
    ASSERT_TRUE(closing);
    EXPECT_FALSE(closing->opening);
    EXPECT_EQ(closing->reference, "abc");
}

}  // namespace
}  // namespace vorn
