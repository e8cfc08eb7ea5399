// Owning handles for the GLib objects and errors the shell's platform layer
// holds, so every reference taken is dropped exactly once.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace vorn {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Owns the GError a call filled in; `out()` is the place to pass to the call.
class GErrorHolder {
public:
    GError** out() { return &m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }
    std::string message() const { return m_raw ? m_raw->message : std::string(); }
    bool matches(GQuark domain, int code) const { return g_error_matches(m_raw, domain, code); }
    ~GErrorHolder() {
        if (m_raw) {
            g_error_free(m_raw);
        }
    }
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;

private:
    GError* m_raw = nullptr;
};

struct GFreeDeleter {
    void operator()(gpointer data) const { g_free(data); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

}  // namespace vorn
