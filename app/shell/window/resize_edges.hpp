// Which edge of the frameless window a pointer position grabs. With no
// system frame the window's own outermost pixels are its resize edges; the
// corners are larger than the sides, so a diagonal resize is easy to hit.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace vorn {

// How far in from a side a press still grabs that side, in logical pixels:
// narrow, because the message list's scroll bar runs along the right side.
inline constexpr double kResizeBorder = 4;
// How far along a side from a corner a press grabs the corner instead.
inline constexpr double kResizeCorner = 12;

// The edge at (x, y) of a window of width × height, or nothing when the
// position is inside (or outside) the window.
std::optional<GdkWindowEdge> resize_edge(double x, double y, int width, int height);

// The name of the pointer shape that shows `edge` can be dragged.
const char* resize_cursor_name(GdkWindowEdge edge);

}  // namespace vorn
