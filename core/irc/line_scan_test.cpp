// The byte scans against the plain loops they stand for, with the byte
// sought at every place of lines of every length around the sixteen-byte
// steps, so the overlapping last step never finds a byte it has passed.
#include "core/irc/line_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(LineScan, FindAnyAgreesWithAByteLoopEverywhere) {
    for (std::size_t size = 0; size <= 70; ++size) {
        for (std::size_t hit = 0; hit <= size; ++hit) {
            std::string text(size, 'x');
            if (hit < size) {
                text[hit] = hit % 2 == 0 ? ';' : ' ';
            }
            for (std::size_t from = 0; from <= size; ++from) {
                const std::size_t expected = from <= hit ? hit : size;
                EXPECT_EQ((line_scan::find_any<';', ' '>(text, from)), expected)
                    << "size " << size << ", hit " << hit << ", from " << from;
            }
        }
    }
}

TEST(LineScan, ForbiddenBytesAreFoundAnywhere) {
    for (std::size_t size = 0; size <= 150; ++size) {
        EXPECT_FALSE(line_scan::holds_forbidden_byte(std::string(size, 'x'))) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const char forbidden : {'\0', '\r', '\n'}) {
                std::string text(size, 'x');
                text[at] = forbidden;
                EXPECT_TRUE(line_scan::holds_forbidden_byte(text))
                    << "size " << size << ", at " << at << ", byte " << int{forbidden};
            }
        }
    }
}

}  // namespace
}  // namespace vorn
