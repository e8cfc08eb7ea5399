// The window "main": a GTK window holding one WebKitGTK view that shows the
// page from vorn's own scheme and carries the command bridge.
//
// The bridge: the page POSTs a command's JSON arguments to
// ipc://localhost/<command>; the answer is the result's JSON text, or a
// failure status with the sentence as a JSON string. Answers are data handed
// back to fetch, never script source. Shell events reach the page as the DOM
// event "vorn-shell-event" on window, its detail {event, payload} built by a
// fixed script from JSON text passed as an argument. Only the page on vorn's
// own origin in this window may call; the view never navigates elsewhere and
// opens no other window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/command_invocation.hpp"
#include "app/shell/plugins/glib_handles.hpp"
#include "app/shell/window/page_source.hpp"
#include "app/shell/window/shell_events.hpp"
#include "app/shell/window/window_settings.hpp"

namespace vorn {

class MainWindow {
public:
    // Receives every command the page may call, on the main thread.
    using InvocationSink = std::function<void(CommandInvocation)>;

    MainWindow(WindowSettings settings, const PageSource& pages, std::string page_policy,
               InvocationSink sink, std::function<void()> on_destroyed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const WindowSettings& settings() const { return m_settings; }
    // Null once the window was destroyed.
    GtkWindow* window() const { return m_window; }
    WebKitWebView* view() const { return m_view; }

    ShellEvents& events() { return m_events; }

    // Hands a shell event to the page (only when it listens for it). False
    // when the window no longer exists.
    bool emit(std::string_view event, std::string_view payload_json);

    // The window operations of the shell commands and the tray.
    void show_restore_focus();
    void request_close();
    void destroy();
    void hide();
    void minimize();
    bool is_fullscreen() const { return m_fullscreen; }
    void set_fullscreen(bool fullscreen);
    void set_theme(std::optional<bool> dark);
    void start_dragging();
    void toggle_maximize();

private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_command_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);

    // Whether the window's edges resize it now: not while it fills the screen.
    bool edges_resize() const { return !m_maximized && !m_fullscreen; }
    void show_edge_cursor(GtkWidget* widget, std::optional<GdkWindowEdge> edge);

    WindowSettings m_settings;
    const PageSource& m_pages;
    std::string m_page_policy;
    InvocationSink m_sink;
    std::function<void()> m_on_destroyed;
    GObjectPtr<WebKitWebContext> m_context;
    GtkWindow* m_window = nullptr;    // owned by GTK's toplevel list
    WebKitWebView* m_view = nullptr;  // owned by the window
    ShellEvents m_events;
    bool m_fullscreen = false;
    bool m_maximized = false;
    struct Press {
        int button = 0;
        double x = 0;
        double y = 0;
        int root_x = 0;
        int root_y = 0;
        guint32 time = 0;
    };
    // The press that is still held, if any. The page asks for a drag only
    // after a round trip, often once the button is up again: a move begun
    // then leaves the window manager holding the pointer until the next
    // click, which it swallows (the second click of a double click). So a
    // drag begins only while its press is held and once the pointer moves;
    // a click stays the page's.
    std::optional<Press> m_held_press;
    bool m_drag_requested = false;
    std::optional<GdkWindowEdge> m_edge_cursor;
};

}  // namespace vorn
