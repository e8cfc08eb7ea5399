// Preloaded into a program that makes a tray indicator, this forces the
// order in which the indicator library loses its registration: the
// library's session-bus answer (g_bus_get's callback) is held back until its
// watch of the StatusNotifier watcher's name has answered. The library then
// finds no connection when the watcher appears, makes no watcher proxy and
// never registers the item.
//
// TRAY_BUS_HOLD=first holds the answer for the first indicator only,
// TRAY_BUS_HOLD=every for each one; unset, nothing is held. Only calls made
// from the indicator library are touched, told by the caller's address.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct HeldAnswer {
    GAsyncReadyCallback callback;
    gpointer data;
    bool held;
    GObject* source;
    GAsyncResult* result;
};

// The library and GLib call back on the main thread only.
int indicators_seen = 0;
std::vector<HeldAnswer*> held_answers;

bool from_indicator_library(void* caller) {
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "appindicator") != nullptr;
}

bool hold_for(int indicator) {
    const char* mode = std::getenv("TRAY_BUS_HOLD");
    if (mode == nullptr) {
        return false;
    }
    return std::strcmp(mode, "every") == 0 || (std::strcmp(mode, "first") == 0 && indicator == 1);
}

void answer(HeldAnswer* held) {
    held->callback(held->source, held->result, held->data);
    if (held->source) {
        g_object_unref(held->source);
    }
    g_object_unref(held->result);
    delete held;
}

void bus_answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* held = static_cast<HeldAnswer*>(data);
    held->source = source ? G_OBJECT(g_object_ref(source)) : nullptr;
    held->result = G_ASYNC_RESULT(g_object_ref(result));
    if (held->held) {
        held_answers.push_back(held);
    } else {
        answer(held);
    }
}

struct NameWatch {
    GBusNameAppearedCallback appeared;
    GBusNameVanishedCallback vanished;
    gpointer data;
    GDestroyNotify free_data;
};

void name_vanished(GDBusConnection* bus, const gchar* name, gpointer data) {
    auto* watch = static_cast<NameWatch*>(data);
    if (watch->vanished) {
        watch->vanished(bus, name, watch->data);
    }
}

void watch_ended(gpointer data) {
    auto* watch = static_cast<NameWatch*>(data);
    if (watch->free_data) {
        watch->free_data(watch->data);
    }
    delete watch;
}

void name_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer data) {
    auto* watch = static_cast<NameWatch*>(data);
    watch->appeared(bus, name, owner, watch->data);
    std::vector<HeldAnswer*> released;
    released.swap(held_answers);
    for (HeldAnswer* held : released) {
        answer(held);
    }
}

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer data) {
    using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    static const Real real = next_definition<Real>("g_bus_get");
    if (!from_indicator_library(__builtin_return_address(0))) {
        real(type, cancellable, callback, data);
        return;
    }
    auto* held = new HeldAnswer{callback, data, hold_for(++indicators_seen), nullptr, nullptr};
    real(type, cancellable, bus_answered, held);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags,
                       GBusNameAppearedCallback appeared, GBusNameVanishedCallback vanished,
                       gpointer data, GDestroyNotify free_data) {
    using Real = guint (*)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                           GBusNameVanishedCallback, gpointer, GDestroyNotify);
    static const Real real = next_definition<Real>("g_bus_watch_name");
    if (appeared == nullptr || !from_indicator_library(__builtin_return_address(0))) {
        return real(type, name, flags, appeared, vanished, data, free_data);
    }
    auto* watch = new NameWatch{appeared, vanished, data, free_data};
    return real(type, name, flags, name_appeared, name_vanished, watch, watch_ended);
}
}
