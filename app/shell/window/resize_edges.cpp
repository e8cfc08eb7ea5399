/*
 * Maps a pointer position to the window edge it grabs, and an edge to its cursor name. A position
 * must first lie on the narrow border; only then do the larger corner squares decide between a
 * side and a corner.
 */
#include "app/shell/window/resize_edges.hpp"

namespace vorn {

std::optional<GdkWindowEdge> resize_edge(double x, double y, int width, int height) {
    // The far limits are outside: at width 800 the last position inside is just below 800.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return std::nullopt;
    }
    const bool left = x < kResizeBorder;
    const bool right = x >= width - kResizeBorder;
    const bool top = y < kResizeBorder;
    const bool bottom = y >= height - kResizeBorder;
    if (!left && !right && !top && !bottom) {
        return std::nullopt;
    }
    // At width 800 the right border starts at 796, but the right corner at 788.
    const bool near_left = x < kResizeCorner;
    const bool near_right = x >= width - kResizeCorner;
    const bool near_top = y < kResizeCorner;
    const bool near_bottom = y >= height - kResizeCorner;
    // (11, 1) lies on the top border within 12 of the left, so it grabs the corner; (8, 8) touches
    // no border and never gets here.
    if ((top || left) && near_top && near_left) {
        return GDK_WINDOW_EDGE_NORTH_WEST;
    }
    if ((top || right) && near_top && near_right) {
        return GDK_WINDOW_EDGE_NORTH_EAST;
    }
    if ((bottom || left) && near_bottom && near_left) {
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    if ((bottom || right) && near_bottom && near_right) {
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
    if (top) {
        return GDK_WINDOW_EDGE_NORTH;
    }
    if (bottom) {
        return GDK_WINDOW_EDGE_SOUTH;
    }
    // Neither top nor bottom, so it must be left or right.
    return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* resize_cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST:
            return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH:
            return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST:
            return "ne-resize";
        case GDK_WINDOW_EDGE_WEST:
            return "w-resize";
        case GDK_WINDOW_EDGE_EAST:
            return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST:
            return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH:
            return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST:
            return "se-resize";
    }
    return "default";
}

}  // namespace vorn
