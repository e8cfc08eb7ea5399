/*
 * Builds the GTK window and its web view, then steers both through signal handlers that get the
 * MainWindow as their data pointer. Page and command requests arrive through two custom URI
 * schemes, while emit() carries events the other way, and only to a page that listens. Presses,
 * motion and window states update shared fields that decide between resizing, moving and leaving
 * the input to the page. Once the window is destroyed, m_window and m_view are null, so the
 * operations on the window check m_window first and then do nothing.
 */
#include "app/shell/window/main_window.hpp"

#include <utility>

#include "app/shell/window/page_origin.hpp"
#include "app/shell/window/resize_edges.hpp"
#include "app/shell/window/scheme_requests.hpp"
#include "app/shell/window/software_gl.hpp"

namespace vorn {

namespace {

// The only script the shell ever runs in the page. The event's name and its
// JSON payload arrive as arguments, so no outside text becomes script.
constexpr const char* kDispatchEventScript =
    "window.dispatchEvent(new CustomEvent('vorn-shell-event', "
    "{detail: {event: name, payload: JSON.parse(payload)}}));";

}  // namespace

// The order matters: the schemes are registered on the context before the view is made from it,
// and the handlers are connected before the first load, so that load already passes through
// on_decide_policy and on_load_changed. `pages` is kept by reference and must outlive the window.
MainWindow::MainWindow(WindowSettings settings, const PageSource& pages, std::string page_policy,
                       InvocationSink sink, std::function<void()> on_destroyed)
    : m_settings(std::move(settings)),
      m_pages(pages),
      m_page_policy(std::move(page_policy)),
      m_sink(std::move(sink)),
      m_on_destroyed(std::move(on_destroyed)),
      m_context(webkit_web_context_new()) {
    // The scheme names are copied into strings because WebKit's C functions need null-terminated
    // text.
    const std::string page_scheme(kPageScheme);
    const std::string command_scheme(kCommandScheme);
    webkit_web_context_register_uri_scheme(m_context.get(), page_scheme.c_str(), on_page_request,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(m_context.get(), command_scheme.c_str(),
                                           on_command_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    // Page and commands live on different schemes, so the page's fetch to a command is
    // cross-origin; CORS has to be enabled for it to go through. Marking both as secure keeps
    // WebKit from treating them as insecure content.
    for (const std::string* scheme : {&page_scheme, &command_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
    }

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, m_settings.title.c_str());
    gtk_window_set_default_size(m_window, m_settings.width, m_settings.height);
    GdkGeometry geometry{};
    geometry.min_width = m_settings.min_width;
    geometry.min_height = m_settings.min_height;
    // The flag tells GTK which fields to read: only the minimum size is applied, and the zeros
    // left in the rest of the struct are ignored.
    gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(m_window, m_settings.decorations ? TRUE : FALSE);
    if (m_settings.icon_file) {
        gtk_window_set_icon_from_file(m_window, m_settings.icon_file->c_str(), nullptr);
    }
    // The visual has to be chosen before the window is realized, which happens at the show call at
    // the end. Without an RGBA visual the default one stays.
    if (m_settings.transparent) {
        GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(m_window)));
        if (visual) {
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
        g_signal_connect(m_window, "draw", G_CALLBACK(on_draw), this);
    }

    // The context can be given only at construction, hence g_object_new with the property.
    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(view_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(view_settings, FALSE);
    // The view's own hardware acceleration is turned off when the display is composited in
    // software.
    if (composited_in_software(gtk_widget_get_display(GTK_WIDGET(m_window)))) {
        webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The view paints an opaque background by default, which would cover the clear window beneath
    // it.
    if (m_settings.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_motion), this);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);

    webkit_web_view_load_uri(m_view, page_address(m_settings.start_page).c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window));
}

// Handlers are disconnected before the window is destroyed, so on_destroy does not run and
// m_on_destroyed is not called from here. If the window went earlier, both pointers are null and
// there is nothing to undo.
MainWindow::~MainWindow() {
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

void MainWindow::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    answer_page_request(request, window->m_pages, window->m_page_policy);
}

void MainWindow::on_command_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    answer_command_request(request, window->m_view, window->m_sink);
}

// Returning TRUE means the decision was made here. A navigation without an address, or to one
// page_address_allowed refuses, is ignored and the current page stays. Other decision types, such
// as responses, are left to WebKit's default.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && page_address_allowed(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// Null tells WebKit that no view was made, so a script's attempt to open a window yields none.
GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// TRUE suppresses WebKit's own context menu.
gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// Listeners belong to the document that registered them. Clearing them as a new load starts keeps
// emit() from addressing the old page's listeners, and lets the window close normally until the
// new page listens.
void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_STARTED) {
        static_cast<MainWindow*>(self)->m_events.clear();
    }
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (window->m_events.listening(kCloseRequestedEvent)) {
        // The page decides: it hides the window or destroys it.
        window->emit(kCloseRequestedEvent, "null");
        return TRUE;
    }
    // Nobody listens, for instance while the page is still loading, so GTK's default goes ahead
    // and destroys the window.
    return FALSE;
}

// The pointers are cleared before the callback runs, so code it calls finds window() null and
// emit() returning false.
void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->m_window = nullptr;
    window->m_view = nullptr;
    window->m_events.clear();
    if (window->m_on_destroyed) {
        window->m_on_destroyed();
    }
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // Both flags come from the full new state, not from what was last asked for, so they also
    // follow changes made by the user or the window manager.
    window->m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    window->m_maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean MainWindow::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // The extra events GDK adds for a double or triple click are the page's.
    if (event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    // A drag request belongs to one press; a new press must not inherit it.
    window->m_drag_requested = false;
    if (event->button == GDK_BUTTON_PRIMARY && window->edges_resize()) {
        const auto edge = resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                                      gtk_widget_get_allocated_height(widget));
        if (edge) {
            // The window manager takes over the pointer for the resize, so this press must not
            // later start a move as well. Returning TRUE keeps it from the page.
            window->m_held_press.reset();
            gtk_window_begin_resize_drag(window->m_window, *edge, static_cast<gint>(event->button),
                                         static_cast<gint>(event->x_root),
                                         static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
    }
    // Both positions are kept: the widget's for measuring the movement, the screen's for starting
    // the move.
    window->m_held_press = Press{.button = static_cast<int>(event->button),
                                 .x = event->x,
                                 .y = event->y,
                                 .root_x = static_cast<int>(event->x_root),
                                 .root_y = static_cast<int>(event->y_root),
                                 .time = event->time};
    return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->m_held_press.reset();
    window->m_drag_requested = false;
    return FALSE;
}

// While a press is held, motion goes to the page until a requested drag passes GTK's threshold.
// With the default of 8, a press at x 100 is still a click at 108 and becomes a move at 109, if y
// stays put. Without a held press, motion only picks the resize cursor.
gboolean MainWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (window->m_held_press) {
        // A copy, because the held press is reset before its values are used to begin the move.
        const Press press = *window->m_held_press;
        if (window->m_drag_requested &&
            gtk_drag_check_threshold(widget, static_cast<gint>(press.x), static_cast<gint>(press.y),
                                     static_cast<gint>(event->x), static_cast<gint>(event->y))) {
            window->m_held_press.reset();
            window->m_drag_requested = false;
            gtk_window_begin_move_drag(window->m_window, press.button, press.root_x, press.root_y,
                                       event->time);
            return TRUE;
        }
        return FALSE;
    }
    std::optional<GdkWindowEdge> edge;
    if (window->edges_resize()) {
        edge = resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                           gtk_widget_get_allocated_height(widget));
    }
    window->show_edge_cursor(widget, edge);
    // On an edge the page gets no motion, so it cannot put its own pointer
    // shape back over the resize shape.
    return edge ? TRUE : FALSE;
}

void MainWindow::show_edge_cursor(GtkWidget* widget, std::optional<GdkWindowEdge> edge) {
    // Motion events come in quick succession, so the cursor is touched only when the edge changes;
    // two empty values count as equal.
    if (edge == m_edge_cursor) {
        return;
    }
    m_edge_cursor = edge;
    GdkWindow* target = gtk_widget_get_window(widget);
    if (!target) {
        return;
    }
    // No edge gives a null cursor, which makes the window use its parent's again. The GDK window
    // keeps its own reference, so this one may be released at the end of the method.
    GObjectPtr<GdkCursor> cursor(
        edge ? gdk_cursor_new_from_name(gdk_window_get_display(target), resize_cursor_name(*edge))
             : nullptr);
    gdk_window_set_cursor(target, cursor.get());
}

gboolean MainWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
    // The window itself stays clear; the page paints its own surface.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the pixels with clear ones; under the default operator, painting with alpha
    // 0 would change nothing. FALSE then lets GTK draw the view on top.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// True means the window exists, not that the page got the event: it is also returned when nobody
// listens, and a failure in the script is not reported. `payload_json` must be valid JSON, as
// JSON.parse would otherwise throw before the event is dispatched. For example, "null" arrives as
// a detail whose payload is null.
bool MainWindow::emit(std::string_view event, std::string_view payload_json) {
    if (!m_window) {
        return false;
    }
    if (!m_events.listening(event)) {
        return true;
    }
    const std::string name(event);
    const std::string payload(payload_json);
    GVariantBuilder arguments;
    // Each dictionary key becomes a variable of the script, so "name" and "payload" must match the
    // names used in kDispatchEventScript.
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(m_view, kDispatchEventScript, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return true;
}

// Covers a hidden window as well as a minimized one: it is shown first, then restored, then raised
// with a request for focus.
void MainWindow::show_restore_focus() {
    if (!m_window) {
        return;
    }
    gtk_widget_show(GTK_WIDGET(m_window));
    gtk_window_deiconify(m_window);
    gtk_window_present(m_window);
}

// Takes the same path as the title bar's close button: on_delete runs, and a listening page can
// keep the window. destroy() skips that question.
void MainWindow::request_close() {
    if (m_window) {
        gtk_window_close(m_window);
    }
}

void MainWindow::destroy() {
    if (m_window) {
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

void MainWindow::hide() {
    if (m_window) {
        gtk_widget_hide(GTK_WIDGET(m_window));
    }
}

void MainWindow::minimize() {
    if (m_window) {
        gtk_window_iconify(m_window);
    }
}

void MainWindow::set_fullscreen(bool fullscreen) {
    if (!m_window) {
        return;
    }
    if (fullscreen) {
        gtk_window_fullscreen(m_window);
    } else {
        gtk_window_unfullscreen(m_window);
    }
}

// Applies to GTK's settings for the whole program and needs no window. An empty value counts as
// false, so the dark preference is switched off.
void MainWindow::set_theme(std::optional<bool> dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 dark.value_or(false) ? TRUE : FALSE, nullptr);
}

// Only notes the request; on_motion begins the move once the pointer has gone far enough.
void MainWindow::start_dragging() {
    // The page asks after its own press; a press already released is a click.
    if (m_window && m_held_press) {
        m_drag_requested = true;
    }
}

void MainWindow::toggle_maximize() {
    if (!m_window) {
        return;
    }
    // m_maximized changes when on_window_state hears of it, not here, so a second call before that
    // repeats the same request.
    if (m_maximized) {
        gtk_window_unmaximize(m_window);
    } else {
        gtk_window_maximize(m_window);
    }
}

}  // namespace vorn
