/*
 * Runs GTK's main loop and ends it through the default main context, so that a request from
 * another thread is carried out by the loop's own thread.
 */
#include "app/shell/startup/event_loop.hpp"

#include <gtk/gtk.h>

namespace vorn {

namespace {

gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int EventLoop::run() {
    gtk_main();
    return m_code.load();
}

void EventLoop::request_exit(int code) {
    if (m_exiting.exchange(true)) {
        return;
    }
    // Stored before the loop is told to quit, so run() reads the requested code.
    m_code.store(code);
    g_main_context_invoke(nullptr, quit_loop, nullptr);
}

}  // namespace vorn
