/*
 * Feeds byte strings to LineFramer and checks the lines, drop counts and errors that come out.
 * frame_all cuts an input into chunks, drains the framer after each one and flattens the results
 * to text, so a single table can describe good lines and broken frames alike. Each table case runs
 * at three chunk sizes with the same expected result, which proves that read boundaries don't
 * matter. The last test calls the framer directly to follow the drop count from one input to the
 * next.
 */
#include "core/net/line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// What the framer gave for a whole input: good lines as "skipped|text", and
// "error: ..." for a broken frame (the last entry then).
std::vector<std::string> frame_all(const std::string& input, std::size_t chunk) {
    // One framer serves all chunks, since it holds the start of a line that a chunk boundary cut.
    LineFramer framer;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        std::string_view piece = std::string_view(input).substr(at, chunk);
        // A piece can hold several lines, and next() moves it past each one taken, so it is called
        // until it gives nothing.
        while (auto line = framer.next(piece)) {
            // The optional says whether there is a result at all, the Result inside whether it is
            // a line or an error.
            if (!*line) {
                out.push_back("error: " + line->error().message);
                EXPECT_EQ(line->error().kind, IoErrorKind::InvalidData);
                return out;
            }
            out.push_back(std::to_string((*line)->skipped) + "|" + (*line)->text);
        }
        EXPECT_TRUE(piece.empty());
    }
    return out;
}

struct FramingCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

// `total` counts the ending too, and 13 is the length of ":s NOTICE x :". For 8704 bytes with CR
// LF that leaves 8689 filler bytes. A total below 13 plus the ending would wrap the unsigned
// subtraction.
std::string line_of(std::size_t total, const char* ending) {
    const std::string end(ending);
    return ":s NOTICE x :" + std::string(total - 13 - end.size(), 'y') + end;
}

TEST(LineFramer, FramesLinesWhateverTheReadSizes) {
    const std::string longest = line_of(kMaxServerLineBytes, "\r\n");
    const std::string longest_lf = line_of(kMaxServerLineBytes, "\n");
    // The unparsable case drops four lines: two empty ones, a source without a command, and a
    // four-digit command. The NUL case passes its length of 11, as the string would otherwise stop
    // at the NUL.
    const std::vector<FramingCase> cases = {
        {"cr lf and bare lf", "PING :a\r\n:s 001 me :hi\n", {"0|PING :a", "0|:s 001 me :hi"}},
        {"no line end yet", "PING :a\r\nPING :b", {"0|PING :a"}},
        {"longest with cr lf",
         longest + "PING :z\r\n",
         {"0|" + longest.substr(0, longest.size() - 2), "0|PING :z"}},
        {"longest with lf", longest_lf, {"0|" + longest_lf.substr(0, longest_lf.size() - 1)}},
        {"one byte too long",
         line_of(kMaxServerLineBytes + 1, "\r\n") + "PING :z\r\n",
         {"1|PING :z"}},
        {"far too long counts once", line_of(30000, "\n") + "PING :z\n", {"1|PING :z"}},
        {"two too long", line_of(9000, "\n") + line_of(9000, "\r\n") + "PING :z\n", {"2|PING :z"}},
        {"empty and unparsable lines", "\r\n:src\r\n\n:s 1234 x\r\nPING :z\r\n", {"4|PING :z"}},
        {"invalid utf-8 replaced",
         "PRIVMSG #c :a\xff\xc3z\r\n",
         {"0|PRIVMSG #c :a\xEF\xBF\xBD\xEF\xBF\xBDz"}},
        {"cr cr lf", "PING :a\r\r\nPING :b\r\n", {"error: invalid IRC frame contents"}},
        {"lone cr inside", "PING :a\rb\r\n", {"error: invalid IRC frame contents"}},
        {"nul inside", std::string("PING :a\0b\r\n", 11), {"error: invalid IRC frame contents"}},
        {"count survives a good line only", line_of(9000, "\n"), {}},
    };
    for (const auto& c : cases) {
        // Chunks of 1 part every CR from its LF, and even 8192 is shorter than the longest line,
        // so that line is always joined from pieces.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
            EXPECT_EQ(frame_all(c.input, chunk), c.expected) << c.name << ", chunks of " << chunk;
        }
    }
}

TEST(LineFramer, KeepsTheCountUntilAGoodLineCarriesIt) {
    LineFramer framer;
    std::string_view first = "\r\n\r\n";
    // Both empty lines are dropped within this one call, which then runs out of input and gives
    // nothing.
    EXPECT_FALSE(framer.next(first));
    EXPECT_EQ(framer.discarded(), 2u);
    std::string_view second = ":s PRIVMSG #c :a b\r\n";
    auto line = framer.next(second);
    ASSERT_TRUE(line && *line);
    EXPECT_EQ((*line)->skipped, 2u);
    EXPECT_EQ((*line)->message.command, "PRIVMSG");
    EXPECT_EQ((*line)->message.params, (std::vector<std::string>{"#c", "a b"}));
    EXPECT_EQ(framer.discarded(), 0u);
}

}  // namespace
}  // namespace vorn
