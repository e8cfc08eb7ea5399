// The session's line helpers: parameters as written, PING answers, history
// requests and targets, outgoing message targets and the paced queue.
#include "core/irc/session_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vorn {
namespace {

using Params = std::vector<std::string>;

TEST(SplitParams, KeepsParametersAsWritten) {
    // The rows contrast two treatments of spaces: runs after the tags and the source vanish, while
    // doubled or final spaces among the parameters yield empty entries. "@tags" and ":src" show
    // that a line without a command has no parameters.
    const std::vector<std::pair<std::string, Params>> cases = {
        {"@time=x :nick!u@h PRIVMSG #a :hello world\r\n", {"#a", "hello world"}},
        {"MODE #a +o bob", {"#a", "+o", "bob"}},
        {"MODE #a +b :*!*@x y", {"#a", "+b", "*!*@x y"}},
        {"PRIVMSG #a :", {"#a", ""}},
        {"PRIVMSG  #a x", {"", "#a", "x"}},
        {"MODE #a +o bob ", {"#a", "+o", "bob", ""}},
        {":src   MODE #a :x :y", {"#a", "x :y"}},
        {"@t   :src   MODE #a", {"#a"}},
        {"PING", {}},
        {"PING\r\n\r", {}},
        {"@tags", {}},
        {"@tags   ", {}},
        {":src", {}},
        {"", {}},
        {"CMD :", {""}},
        {"CMD a\r\nb", {"a\r\nb"}},
    };
    for (const auto& [line, params] : cases) {
        // The input line is printed on failure, since the two parameter lists alone would not tell
        // which row went wrong.
        EXPECT_EQ(split_params(line), params) << line;
    }
}

TEST(PongLine, AnswersTokensThatFitOneLine) {
    EXPECT_EQ(pong_line("abc").value(), "PONG :abc\r\n");
    EXPECT_EQ(pong_line("").value(), "PONG :\r\n");
    // 504 is the longest token that fits: 6 bytes of "PONG :", 504 and CR LF make 512. The 505
    // below is the first length refused.
    EXPECT_EQ(pong_line(std::string(504, 'x')).value().size(), 512u);
    // The token with the NUL is built with an explicit length of 3. Built from the literal alone
    // it would end at the NUL as "a", which is a valid token.
    for (const auto& token : {std::string(505, 'x'), std::string("a\nb"), std::string("a\rb"),
                              std::string("a\0b", 3)}) {
        const auto line = pong_line(token);
        // This is an assertion because the next line reads the error, which is there only when the
        // call failed.
        ASSERT_FALSE(line);
        EXPECT_EQ(to_text(line.error()), "invalid PING token");
    }
}

TEST(ChathistoryRequest, AsksForLatestOrAfterATime) {
    using Line = std::optional<std::string>;
    // The 0 and -1 rows pin two points: a time of 0 still selects AFTER, and times before 1970 are
    // written correctly to the millisecond.
    const std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::uint32_t, Line>>
        cases = {
            {"#a", std::nullopt, 100, "CHATHISTORY LATEST #a * 100\r\n"},
            {"#a", 0, 100, "CHATHISTORY AFTER #a timestamp=1970-01-01T00:00:00.000Z 100\r\n"},
            {"bob", -1, 50, "CHATHISTORY AFTER bob timestamp=1969-12-31T23:59:59.999Z 50\r\n"},
            // A target that is not one word would smuggle in a second command.
            {"#a * 1\r\nQUIT :bye", std::nullopt, 100, std::nullopt},
            {"#a b", std::nullopt, 100, std::nullopt},
            {":#a", std::nullopt, 100, std::nullopt},
            {"", 0, 100, std::nullopt},
        };
    // The target is what tells the rows apart on failure; "#a" occurs twice, with and without a
    // time.
    for (const auto& [target, after, limit, line] : cases) {
        EXPECT_EQ(chathistory_request(target, after, limit), line) << target;
    }
}

TEST(ChathistoryLimit, TakesTheServerValueFromOneToAHundred) {
    using Announced = std::optional<std::string_view>;
    // Beyond the two bounds, the rows cover each way to fall back to 100: out of range ("0",
    // "500"), not a number ("x", ""), signed ("-5", "+5"), trailing text ("5x"), overflow and no
    // announcement. "50" and "1" prove that a valid value is not replaced.
    const std::vector<std::pair<Announced, std::uint32_t>> cases = {
        {"50", 50},   {"1", 1},
        {"100", 100}, {"0", 100},
        {"500", 100}, {"x", 100},
        {"", 100},    {"-5", 100},
        {"5x", 100},  {"99999999999", 100},
        {"+5", 100},  {std::nullopt, 100},
    };
    for (const auto& [announced, limit] : cases) {
        EXPECT_EQ(chathistory_limit(announced), limit) << announced.value_or("(none)");
    }
}

// One list is filtered under two mappings and two own nicknames, so the same name is kept in one
// case and dropped in another.
TEST(PrivateTargets, KeepsOtherPeoplesNicknamesInOrder) {
    // The numbers make each record distinct, which lets the comparisons show that a kept target
    // still carries its own time.
    const std::vector<HistoryTarget> targets = {
        {"#chan", 1},
        {"Bob", 2},
        {"me", 3},
        {"ME", std::nullopt},
        {"irc.example.net", 4},
        {"&local", 5},
        {"Me[", 6},
        {"Me{", 7},
        {"", 8},
    };
    const std::vector<HistoryTarget> kept = {
        {"Bob", 2}, {"irc.example.net", 4}, {"Me[", 6}, {"Me{", 7}};
    // Under Ascii only letter case folds, so "me" and "ME" are ours, while "Me[" and "Me{" belong
    // to others. The channels and the empty name fail the nickname rule; the dotted server name
    // passes it.
    EXPECT_EQ(private_targets(targets, Casemapping::Ascii, "Me"), kept);
    const std::vector<HistoryTarget> kept_rfc = {{"Bob", 2}, {"irc.example.net", 4}};
    // With "Me{" as our name under Rfc1459, "[" folds to "{", so both bracketed names are ours.
    // "me" and "ME" are now other people and stay.
    EXPECT_EQ(private_targets(targets, Casemapping::Rfc1459, "Me{"),
              (std::vector<HistoryTarget>{
                  {"Bob", 2}, {"me", 3}, {"ME", std::nullopt}, {"irc.example.net", 4}}));
    // The list already filtered is filtered again with our name in lower case, which shows that
    // the own nickname's spelling does not matter.
    EXPECT_EQ(private_targets(kept, Casemapping::Rfc1459, "me{"), kept_rfc);
}

TEST(PacedQueue, FindsQueuedWhoAndFirstMode) {
    // Two MODE queries follow a WHO, so the answer 1 shows both that other kinds are counted in
    // the index and that the first match wins over the one at 2.
    const PacedQueue queue = {
        {PacedQueryKind::Who, "#a"}, {PacedQueryKind::Mode, "#a"}, {PacedQueryKind::Mode, "#b"}};
    EXPECT_EQ(position_of_mode(queue), 1u);
    EXPECT_EQ(position_of_mode(PacedQueue{{PacedQueryKind::Who, "#a"}}), std::nullopt);
    EXPECT_EQ(position_of_mode(PacedQueue{}), std::nullopt);
    EXPECT_EQ(position_of_mode(PacedQueue{{PacedQueryKind::Mode, "#x"}}), 0u);

    EXPECT_TRUE(is_queued_who_for({PacedQueryKind::Who, "#A"}, Casemapping::Rfc1459, "#a"));
    // This pair and the next differ only in the mapping: "[]" folds to "{}" under Rfc1459 but
    // stays as it is under Ascii.
    EXPECT_TRUE(is_queued_who_for({PacedQueryKind::Who, "#A[]"}, Casemapping::Rfc1459, "#a{}"));
    EXPECT_FALSE(is_queued_who_for({PacedQueryKind::Who, "#A[]"}, Casemapping::Ascii, "#a{}"));
    // The target matches but the kind does not; the next line has the right kind but a longer
    // name, so a shared beginning is not enough.
    EXPECT_FALSE(is_queued_who_for({PacedQueryKind::Mode, "#a"}, Casemapping::Rfc1459, "#a"));
    EXPECT_FALSE(is_queued_who_for({PacedQueryKind::Who, "#ab"}, Casemapping::Rfc1459, "#a"));
    EXPECT_EQ(to_text(PacedQueryKind::Who), "WHO");
    EXPECT_EQ(to_text(PacedQueryKind::Mode), "MODE");
}

TEST(TaggedMessageTarget, FindsTargetsOfOutgoingMessages) {
    using Target = std::optional<std::string>;
    // TAGMSG carries a target too but is not a message here, and "PRIVMSGX" shows that the whole
    // command word is compared. "PRIVMSG " against "PRIVMSG" separates an empty target from none.
    const std::vector<std::pair<std::string, Target>> cases = {
        {"@+typing=active TAGMSG #a", std::nullopt},
        {"@label=1 privmsg #a :hi", "#a"},
        {"NOTICE bob :x", "bob"},
        {"Notice bob", "bob"},
        {"PRIVMSG ", ""},
        {"PRIVMSG", std::nullopt},
        {"@label=1", std::nullopt},
        {"@a  PRIVMSG #a :x", std::nullopt},
        {"PRIVMSGX #a :x", std::nullopt},
        {":me PRIVMSG #a :x", std::nullopt},
    };
    for (const auto& [line, target] : cases) {
        EXPECT_EQ(tagged_message_target(line), target) << line;
    }
}

TEST(RecordHelpers, FoldAndTruncate) {
    // This covers the three folds at once: letters to lower case, "[" and "]" to "{" and "}", and
    // "^" to "~".
    EXPECT_EQ(casefold_str("Nick[A]^", Casemapping::Rfc1459), "nick{a}~");
    std::vector<int> records = {1, 2, 3, 4};
    // A count above the size must change nothing; without the size test, the erase would start
    // past the end of the vector.
    truncate_records(records, 5);
    EXPECT_EQ(records, (std::vector<int>{1, 2, 3, 4}));
    truncate_records(records, 2);
    EXPECT_EQ(records, (std::vector<int>{1, 2}));
    truncate_records(records, 0);
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace vorn
