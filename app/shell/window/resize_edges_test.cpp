/*
 * Checks the edge for positions around an 800 by 600 window, chosen on both sides of each kind of
 * limit, and samples the cursor names.
 */
#include "app/shell/window/resize_edges.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorn {
namespace {

struct EdgeCase {
    const char* name;
    double x;
    double y;
    // Empty where the position must grab nothing.
    std::optional<GdkWindowEdge> edge;
};

// The limits follow from a border of 4 and a corner of 12. The bottom side starts at 600 - 4 =
// 596, and the right corner at 800 - 12 = 788, so 787 is still plain bottom. The left border ends
// before 4 and the left corner before 12.
TEST(ResizeEdgesTest, TheOutermostPixelsGrabTheSidesAndTheCorners) {
    // A window of 800 × 600.
    const EdgeCase cases[] = {
        {"inside", 400, 300, std::nullopt},
        {"just inside the border", 4, 300, std::nullopt},
        {"left side", 0, 300, GDK_WINDOW_EDGE_WEST},
        {"right side", 799, 300, GDK_WINDOW_EDGE_EAST},
        {"top side", 400, 0, GDK_WINDOW_EDGE_NORTH},
        {"bottom side", 400, 596, GDK_WINDOW_EDGE_SOUTH},
        {"top-left corner", 2, 2, GDK_WINDOW_EDGE_NORTH_WEST},
        {"top side near the left corner", 11, 1, GDK_WINDOW_EDGE_NORTH_WEST},
        {"left side near the top corner", 1, 11, GDK_WINDOW_EDGE_NORTH_WEST},
        {"top side past the corner", 12, 1, GDK_WINDOW_EDGE_NORTH},
        {"top-right corner", 790, 3, GDK_WINDOW_EDGE_NORTH_EAST},
        {"bottom-left corner", 3, 590, GDK_WINDOW_EDGE_SOUTH_WEST},
        {"bottom side just past the right corner", 787, 599, GDK_WINDOW_EDGE_SOUTH},
        {"bottom-right corner", 799, 599, GDK_WINDOW_EDGE_SOUTH_EAST},
        {"inside a corner square but off the border", 8, 8, std::nullopt},
        {"left of the window", -1, 300, std::nullopt},
        {"below the window", 400, 600, std::nullopt},
    };
    for (const EdgeCase& c : cases) {
        // The name is printed on failure, since the line number is the same for each case.
        EXPECT_EQ(resize_edge(c.x, c.y, 800, 600), c.edge) << c.name;
    }
}

TEST(ResizeEdgesTest, EveryEdgeHasAResizeCursor) {
    EXPECT_STREQ(resize_cursor_name(GDK_WINDOW_EDGE_NORTH_WEST), "nw-resize");
    EXPECT_STREQ(resize_cursor_name(GDK_WINDOW_EDGE_EAST), "e-resize");
    EXPECT_STREQ(resize_cursor_name(GDK_WINDOW_EDGE_SOUTH_EAST), "se-resize");
}

}  // namespace
}  // namespace vorn
