// Lines and the fields they parse into, the named failures, and the
// formatter as the parser's inverse.
#include "core/irc/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// Expected messages are filled by position (tags, source, command, params), so reordering
// Message's fields changes what the rows below mean.
struct LineCase {
    std::string line;
    Message expected;
};

// Spaces count only inside the trailing parameter: " spaced out " keeps both of its own, while the
// run after an unmarked "#a" is skipped as a separator. Only one ":" is a marker, so "::-)" gives
// ":-)". In "@a=;a=2" both tags stay, the first with an empty value, because the sink appends
// without looking at earlier keys.
TEST(ParseMessage, SplitsLinesIntoFields) {
    const std::vector<LineCase> cases = {
        {"PING :irc.example", {{}, "", "PING", {"irc.example"}}},
        {"ping token", {{}, "", "PING", {"token"}}},
        {":nick!u@h PRIVMSG #a :hello world\r\n",
         {{}, "nick!u@h", "PRIVMSG", {"#a", "hello world"}}},
        {"@time=2024-01-01T00:00:00.000Z;msgid=abc :n!u@h PRIVMSG #a :hi",
         {{{"time", "2024-01-01T00:00:00.000Z"}, {"msgid", "abc"}},
          "n!u@h",
          "PRIVMSG",
          {"#a", "hi"}}},
        {"@bot;+typing=active :n TAGMSG #a",
         {{{"bot", ""}, {"+typing", "active"}}, "n", "TAGMSG", {"#a"}}},
        {"@a=;a=2 CMD", {{{"a", ""}, {"a", "2"}}, "", "CMD", {}}},
        {":irc.example 353 me = #a :@alice +bob carol",
         {{}, "irc.example", "353", {"me", "=", "#a", "@alice +bob carol"}}},
        {":irc.example 001 me :Welcome", {{}, "irc.example", "001", {"me", "Welcome"}}},
        {"MODE #a +o bob", {{}, "", "MODE", {"#a", "+o", "bob"}}},
        {"MODE #a +b :*!*@x y", {{}, "", "MODE", {"#a", "+b", "*!*@x y"}}},
        {"PRIVMSG #a :", {{}, "", "PRIVMSG", {"#a", ""}}},
        {"PRIVMSG #a ::-)", {{}, "", "PRIVMSG", {"#a", ":-)"}}},
        {"PRIVMSG #a : spaced out ", {{}, "", "PRIVMSG", {"#a", " spaced out "}}},
        {"  :src   JOIN    #a   ", {{}, "src", "JOIN", {"#a"}}},
        {"PRIVMSG #a x\r\r\n\n", {{}, "", "PRIVMSG", {"#a", "x"}}},
        {"QUIT", {{}, "", "QUIT", {}}},
        {"CMD a\tb", {{}, "", "CMD", {"a\tb"}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_message(c.line);
        // The fatal check leaves the test before the dereference below, and its message operands,
        // error() among them, are evaluated only when the check fails.
        ASSERT_TRUE(parsed) << c.line << ": " << to_text(parsed.error());
        EXPECT_EQ(*parsed, c.expected) << c.line;
    }
}

// An unknown escape loses just its backslash, so "\x\b" gives "xb", and a lone backslash at the
// end is dropped. Three backslashes therefore give one: the first two form a pair and the third
// has nothing to escape.
TEST(ParseMessage, UnescapesTagValues) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(a\:b)", "a;b"}, {R"(a\sb)", "a b"}, {R"(a\\b)", "a\\b"}, {R"(\r\n)", "\r\n"},
        {R"(\x\b)", "xb"},  {R"(end\)", "end"}, {R"(\\\)", "\\"},    {"", ""},
    };
    for (const auto& [raw, value] : cases) {
        // The appended space ends the value even after a final backslash, since splitting comes
        // before unescaping. A raw value in the table must hold no literal space or ";", which
        // would cut it short.
        const auto parsed = parse_message("@k=" + raw + " CMD");
        ASSERT_TRUE(parsed) << raw;
        ASSERT_EQ(parsed->tags.size(), 1u);
        EXPECT_EQ(parsed->tags[0].value, value) << raw;
    }
}

// The order of the checks decides which error a line gets. "@k=\n PING" is ForbiddenByte because
// the byte scan runs before the tags are walked. In "x\r " the last space stops the stripping of
// line ends, so the CR is still there for the scan. "@a; PING" fails on the empty key between ";"
// and the space. The string with a NUL passes its length, 15, because construction from a bare
// literal would stop at the NUL.
TEST(ParseMessage, RefusesMalformedLines) {
    const std::vector<std::pair<std::string, MessageError>> cases = {
        {"", MessageError::EmptyLine},
        {"\r\n", MessageError::EmptyLine},
        {"   ", MessageError::EmptyLine},
        {"@a=b", MessageError::TagsOnly},
        {"@a=b   ", MessageError::TagsOnly},
        {"@", MessageError::MalformedTags},
        {"@ PING", MessageError::MalformedTags},
        {"@=v PING", MessageError::MalformedTags},
        {"@a;;b PING", MessageError::MalformedTags},
        {"@a; PING", MessageError::MalformedTags},
        {":", MessageError::EmptySource},
        {": PING", MessageError::EmptySource},
        {":irc.example", MessageError::MissingCommand},
        {"@a :irc.example  ", MessageError::MissingCommand},
        {":src 12 x", MessageError::InvalidCommand},
        {":src 1234 x", MessageError::InvalidCommand},
        {"PRIV2MSG #a", MessageError::InvalidCommand},
        {"PRIV-MSG", MessageError::InvalidCommand},
        {":src :x", MessageError::InvalidCommand},
        {"\xc3\xa9T\xc3\xa9", MessageError::InvalidCommand},
        {"PRIVMSG #a :x\r\nQUIT", MessageError::ForbiddenByte},
        {"PRIVMSG #a x\r ", MessageError::ForbiddenByte},
        {std::string("PRIVMSG #a :x\0y", 15), MessageError::ForbiddenByte},
        {"@k=\n PING", MessageError::ForbiddenByte},
    };
    for (const auto& [line, error] : cases) {
        const auto parsed = parse_message(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_EQ(parsed.error(), error) << line << ": " << to_text(parsed.error());
    }
}

// The order of these lines matters, as each must not show what the one before left. Tags go from
// three to none to one, which relies on finish() cutting the surplus slots. The PING line has no
// source, so the "n" of the JOIN line disappears only because the source is cleared before the
// walk. "@a=1 :bad 12" fails after its tag and source were already stored.
TEST(ParseMessageInto, ReusesAMessageLineAfterLine) {
    const std::vector<std::string> lines = {
        "@a=1;b=2;c=3 :long.source.example PRIVMSG #a :first line of text",
        ":n JOIN #b",
        "@x=\\s PING",
        "NOTICE a b c d e :f g",
        "@a=1 :bad 12",
        "QUIT",
    };
    Message reused;
    for (const auto& line : lines) {
        const auto fresh = parse_message(line);
        const auto into = parse_message_into(line, reused);
        ASSERT_EQ(fresh.has_value(), into.has_value()) << line;
        // A refused line must leave the reused message equal to a default one, not half filled.
        EXPECT_EQ(reused, fresh ? *fresh : Message{}) << line;
    }
}

// The expected lines are the formatter's own spelling, not just any line that parses alike: "PING
// :token" reads the same, but the ":" is written only when needed. For ":)" the output is "::)",
// one colon as marker and one from the text. The CR and LF in the tag value go out as escapes, so
// the line passes the forbidden byte check when read back.
TEST(FormatMessage, WritesWhatParsesBack) {
    const std::vector<std::pair<Message, std::string>> cases = {
        {{{}, "", "PING", {"token"}}, "PING token"},
        {{{}, "n!u@h", "PRIVMSG", {"#a", "hello world"}}, ":n!u@h PRIVMSG #a :hello world"},
        {{{}, "", "PRIVMSG", {"#a", ""}}, "PRIVMSG #a :"},
        {{{}, "", "PRIVMSG", {"#a", ":)"}}, "PRIVMSG #a ::)"},
        {{{{"k", "a; b\\c\r\n"}, {"flag", ""}}, "", "TAGMSG", {"#a"}},
         R"(@k=a\:\sb\\c\r\n;flag TAGMSG #a)"},
        {{{}, "", "QUIT", {}}, "QUIT"},
    };
    for (const auto& [message, line] : cases) {
        EXPECT_EQ(format_message(message), line);
        // This parses the table's line rather than the formatter's output, so a formatting
        // mismatch above does not hide a parsing one.
        const auto parsed = parse_message(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(*parsed, message) << line;
    }
}

}  // namespace
}  // namespace vorn
