// Whether the window would be composited by a software GL rasteriser. The
// page's caret blinks, and each change of the blink makes WebKit composite
// the whole window again; on a GPU that is free, but on a software rasteriser
// it costs about a quarter of a processor while the window sits idle. Where
// GL is software anyway, painting without accelerated compositing draws the
// same pixels for a small fraction of that.
#pragma once

#include <gdk/gdk.h>

#include <string_view>

namespace vorn {

// True only when the EGL device behind `display` says it is a software
// rasteriser. Anything that cannot be asked (no EGL, no device query, another
// windowing system) answers false, which leaves WebKit's own choice alone.
bool composited_in_software(GdkDisplay* display);

// Whether an EGL device's extension list, as EGL gives it, names the
// software device.
bool names_software_device(std::string_view device_extensions);

}  // namespace vorn
