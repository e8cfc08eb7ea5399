// The view parser against the owning one: every line gives the same fields
// or the same error, and the fields view the line itself unless a tag value
// had escapes or the command was not upper case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/irc/message.hpp"

namespace vorn {
namespace {

// The lines of the owning parser's own tests, accepted and refused alike.
std::vector<std::string> sample_lines() {
    // Some rows need care when edited. "@k=a\\;b=c" holds one backslash, which does not protect
    // the ";", so it makes two tags, k with "a" and b with "c". In "@k=x=y" only the first "="
    // splits, leaving the value "x=y". The row of length 50 has both an empty tag key and a NUL as
    // its last byte; both parsers must report ForbiddenByte, since that scan comes first. A
    // shorter length would lose the NUL and change the error.
    return {
        "PING :irc.example",
        "ping token",
        ":nick!u@h PRIVMSG #a :hello world\r\n",
        "@time=2024-01-01T00:00:00.000Z;msgid=abc :n!u@h PRIVMSG #a :hi",
        "@bot;+typing=active :n TAGMSG #a",
        "@a=;a=2 CMD",
        ":irc.example 353 me = #a :@alice +bob carol",
        ":irc.example 001 me :Welcome",
        "MODE #a +o bob",
        "MODE #a +b :*!*@x y",
        "PRIVMSG #a :",
        "PRIVMSG #a ::-)",
        "PRIVMSG #a : spaced out ",
        "  :src   JOIN    #a   ",
        "PRIVMSG #a x\r\r\n\n",
        "QUIT",
        "CMD a\tb",
        R"(@k=a\:b CMD)",
        R"(@k=a\sb CMD)",
        R"(@k=a\\b CMD)",
        R"(@k=\r\n CMD)",
        R"(@k=\x\b CMD)",
        R"(@k=end\ CMD)",
        R"(@k=\\\ CMD)",
        "@k= CMD",
        "@a=1;b=2;c=3 :long.source.example PRIVMSG #a :first line of text",
        "@x=\\s PING",
        "NOTICE a b c d e :f g",
        "@a=1 :bad 12",
        "@k=a\\;b=c CMD",
        "@k=x=y;q PRIVMSG #a :a longer trailing parameter past sixteen bytes",
        "",
        "\r\n",
        "   ",
        "@a=b",
        "@a=b   ",
        "@",
        "@ PING",
        "@=v PING",
        "@a;;b PING",
        "@a; PING",
        ":",
        ": PING",
        ":irc.example",
        "@a :irc.example  ",
        ":src 12 x",
        ":src 1234 x",
        "PRIV2MSG #a",
        "PRIV-MSG",
        ":src :x",
        "\xc3\xa9T\xc3\xa9",
        "PRIVMSG #a :x\r\nQUIT",
        "PRIVMSG #a x\r ",
        std::string("PRIVMSG #a :x\0y", 15),
        std::string("@a; PRIVMSG #a :a forbidden byte after a bad tag \0", 50),
        "@k=\n PING",
    };
}

// Compares addresses, not text: an equal copy held elsewhere gives false. The end test is "<=" so
// that a field reaching the last byte of the line still counts.
bool views_into(std::string_view field, std::string_view line) {
    return field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size();
}

// Each line is parsed into a new view and into one shared by the whole loop, so leftovers from an
// earlier line show up as a difference between the two.
TEST(ParseMessageView, AgreesWithTheOwningParser) {
    MessageView reused;
    // The temporary vector lives until the loop ends, which keeps the viewed strings alive while
    // the fields are read.
    for (const auto& line : sample_lines()) {
        const auto owning = parse_message(line);
        MessageView fresh;
        const auto view = parse_message_view(line, fresh);
        const auto again = parse_message_view(line, reused);
        ASSERT_EQ(view.has_value(), owning.has_value()) << line;
        ASSERT_EQ(again.has_value(), owning.has_value()) << line;
        if (!owning) {
            EXPECT_EQ(view.error(), owning.error()) << line;
            EXPECT_EQ(again.error(), owning.error()) << line;
        }
        // to_message() copies the fields so they compare with the owning result. For a refused
        // line both views must convert to an empty message.
        EXPECT_EQ(fresh.to_message(), owning ? *owning : Message{}) << line;
        EXPECT_EQ(reused.to_message(), owning ? *owning : Message{}) << line;
    }
}

// Both rewritten fields share one buffer: "a b" takes its first 3 bytes and "PRIVMSG" the next 7.
// The buffer is reserved to the line's 45 bytes before the walk, so appending the command does not
// move the storage the tag value already views.
TEST(ParseMessageView, ViewsTheLineUnlessTheFieldWasRewritten) {
    const std::string line = R"(@plain=a;esc=a\sb :n!u@h privmsg #a :hi there)";
    MessageView view;
    ASSERT_TRUE(parse_message_view(line, view));
    ASSERT_EQ(view.tags.size(), 2u);
    EXPECT_TRUE(views_into(view.tags[0].key, line));
    EXPECT_TRUE(views_into(view.tags[0].value, line));
    EXPECT_TRUE(views_into(view.tags[1].key, line));
    EXPECT_FALSE(views_into(view.tags[1].value, line));
    EXPECT_EQ(view.tags[1].value, "a b");
    EXPECT_TRUE(views_into(view.source, line));
    EXPECT_FALSE(views_into(view.command, line));
    EXPECT_EQ(view.command, "PRIVMSG");
    ASSERT_EQ(view.params.size(), 2u);
    EXPECT_TRUE(views_into(view.params[0], line));
    EXPECT_TRUE(views_into(view.params[1], line));

    // Digits are passed on without upper-casing, so a numeric views the line. Reusing the view
    // also checks that the two tags of the previous line are gone.
    const std::string numeric = ":irc.example 001 me :Welcome";
    ASSERT_TRUE(parse_message_view(numeric, view));
    EXPECT_TRUE(views_into(view.command, numeric));
    EXPECT_TRUE(view.tags.empty());
}

TEST(ParseMessageView, RefusedLineLeavesAnEmptyView) {
    MessageView view;
    ASSERT_TRUE(parse_message_view("@a=b :n PRIVMSG #a :hi", view));
    // The command is refused for its "2" only after the tag and source have reached the view, so
    // the view ends up empty only through the clearing that follows a failed walk.
    const auto refused = parse_message_view("@a=b :n PRIV2MSG #a :hi", view);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MessageError::InvalidCommand);
    EXPECT_EQ(view.to_message(), Message{});
}

}  // namespace
}  // namespace vorn
