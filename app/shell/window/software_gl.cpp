#include "app/shell/window/software_gl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace vorn {

namespace {

// The token as a whole word of a space-separated list, so a longer name that
// merely starts with it does not count.
bool lists_token(std::string_view list, std::string_view token) {
    std::size_t at = 0;
    while ((at = list.find(token, at)) != std::string_view::npos) {
        const std::size_t end = at + token.size();
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = end == list.size() || list[end] == ' ';
        if (starts && ends) {
            return true;
        }
        at = end;
    }
    return false;
}

template <typename Function>
Function egl_function(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The EGL display for the same connection GTK draws on, so the answer is about
// the driver that serves this window, not about any device in the machine.
EGLDisplay egl_display_of(GdkDisplay* display) {
    const auto get_platform_display =
        egl_function<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!get_platform_display) {
        return EGL_NO_DISPLAY;
    }
    if (GDK_IS_X11_DISPLAY(display)) {
        return get_platform_display(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display),
                                    nullptr);
    }
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        return get_platform_display(EGL_PLATFORM_WAYLAND_KHR,
                                    gdk_wayland_display_get_wl_display(display), nullptr);
    }
    return EGL_NO_DISPLAY;
}

}  // namespace

bool names_software_device(std::string_view device_extensions) {
    return lists_token(device_extensions, "EGL_MESA_device_software");
}

bool composited_in_software(GdkDisplay* display) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!display || !client || !lists_token(client, "EGL_EXT_device_query")) {
        return false;
    }
    const auto query_display =
        egl_function<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
    const auto query_device =
        egl_function<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    const EGLDisplay egl = egl_display_of(display);
    if (!query_display || !query_device || egl == EGL_NO_DISPLAY ||
        !eglInitialize(egl, nullptr, nullptr)) {
        return false;
    }
    EGLAttrib device = 0;
    bool software = false;
    if (query_display(egl, EGL_DEVICE_EXT, &device) && device) {
        const char* extensions =
            query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
        software = extensions && names_software_device(extensions);
    }
    // Asked before WebKit starts, so nothing else holds this display yet; the
    // driver is not kept loaded for a question already answered.
    eglTerminate(egl);
    return software;
}

}  // namespace vorn
