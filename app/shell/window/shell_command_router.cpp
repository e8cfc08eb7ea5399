/*
 * Takes each command the page calls and sees that it gets an answer as JSON text or as an error. A
 * shell command passes the permission check, has its body parsed into a JSON object and is looked
 * up in a fixed table of names and functions; other names go to the installed handler. The table's
 * functions share one short-lived call record, through which they read arguments, act on the
 * window or a plugin, and send the reply. The two updater commands move the reply to a detached
 * thread, so the main thread does not wait for them.
 */
#include "app/shell/window/shell_command_router.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>
#include <utility>

#include "app/shell/plugins/opener.hpp"
#include "app/shell/window/main_window.hpp"
#include "app/shell/window/scheme_requests.hpp"
#include "core/json/member_lookup.hpp"
#include "core/json/parser.hpp"
#include "core/json/writer.hpp"

namespace vorn {

namespace {

// The JSON answer of a command that succeeded with nothing to return.
constexpr std::string_view kNull = "null";

std::string json_bool(bool flag) {
    return flag ? "true" : "false";
}

// Quotes and escapes the text, because replies carry JSON and a bare word would not parse.
std::string json_text(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

// Success becomes "null", and an error's sentence is passed on unchanged, so plugin calls without
// a value can be answered in one line.
CommandOutcome from_result(Result<void, std::string> result) {
    if (!result) {
        return fail(std::move(result).error());
    }
    return std::string(kNull);
}

// Runs blocking plugin work off the main thread; the reply finds its way
// back to the page by itself. A thread that cannot start answers at once.
template <class Work>
void run_detached(CommandReply reply, Work work) {
    // Shared between the thread and the catch below: if the thread fails to start, its closure is
    // destroyed, and this copy still holds the reply to send the error with.
    auto shared = std::make_shared<CommandReply>(std::move(reply));
    try {
        std::thread([shared, work = std::move(work)]() mutable { shared->send(work()); }).detach();
    } catch (const std::system_error& error) {
        shared->send(fail(std::string(error.what())));
    }
}

// What a shell command works with: its arguments, its reply, the window when
// there is one, and the plugins.
struct ShellCall {
    // The references point into the invocation and into locals of run_shell_command, so a call is
    // valid only until the command function returns. Work that outlives it must take what it
    // needs, as the updater commands do with the reply.
    const std::string& name;
    const json::Value& arguments;
    CommandReply& reply;
    MainWindow* window;
    ShellPlugins& plugins;

    // A text argument, or none once the sentence for its absence is sent.
    const std::string* text_argument(std::string_view key) const {
        // The pointer leads into the parsed arguments and stays valid only as long as they do. On
        // null the error has already been sent, so the caller must return without replying again.
        const std::string* text = find_text(arguments, key);
        if (!text) {
            reply.send(fail(invalid_argument_text(name, key, "expected a string")));
        }
        return text;
    }
};

// A window action answered once done; with no window it only answers.
template <void (MainWindow::*Action)()>
void window_action(ShellCall& call) {
    if (call.window) {
        (call.window->*Action)();
    }
    call.reply.send(std::string(kNull));
}

// A window action that may end the page, so answered before it runs.
template <void (MainWindow::*Action)()>
void answered_window_action(ShellCall& call) {
    // Sent first because the page that waits for this reply may be gone once the action has run.
    call.reply.send(std::string(kNull));
    if (call.window) {
        (call.window->*Action)();
    }
}

// Serves both listen and unlisten, with the member function chosen at compile time. A missing
// event name is an error even with no window, while a valid one is then answered "null" without
// recording anything.
template <void (ShellEvents::*Change)(std::string_view)>
void event_subscription(ShellCall& call) {
    const std::string* event = call.text_argument("event");
    if (!event) {
        return;
    }
    if (call.window) {
        (call.window->events().*Change)(*event);
    }
    call.reply.send(std::string(kNull));
}

void is_fullscreen(ShellCall& call) {
    // With no window the answer is "false", not an error.
    call.reply.send(json_bool(call.window && call.window->is_fullscreen()));
}

void set_fullscreen(ShellCall& call) {
    const json::Value* value = find_member(call.arguments, "value");
    // Null both for an absent member and for one of another type, so "value": 1 is refused just
    // like an empty object.
    const bool* flag = value ? value->get_if<bool>() : nullptr;
    if (!flag) {
        call.reply.send(fail(invalid_argument_text(call.name, "value", "expected a boolean")));
        return;
    }
    if (call.window) {
        call.window->set_fullscreen(*flag);
    }
    call.reply.send(std::string(kNull));
}

void set_theme(ShellCall& call) {
    const std::string* theme = find_text(call.arguments, "theme");
    if (call.window) {
        // Three outcomes: "dark" gives true, any other text such as "light" gives false, and no
        // text at all gives nullopt. An absent theme is therefore a valid request here and not an
        // argument error.
        call.window->set_theme(theme ? std::optional<bool>(*theme == "dark") : std::nullopt);
    }
    call.reply.send(std::string(kNull));
}

void enable_autostart(ShellCall& call) {
    call.reply.send(from_result(call.plugins.autostart.enable()));
}

void disable_autostart(ShellCall& call) {
    call.reply.send(from_result(call.plugins.autostart.disable()));
}

void autostart_enabled(ShellCall& call) {
    call.reply.send(json_bool(call.plugins.autostart.is_enabled()));
}

void notification_permission_granted(ShellCall& call) {
    call.reply.send(json_bool(call.plugins.notifier.permission_granted()));
}

void request_notification_permission(ShellCall& call) {
    call.reply.send(json_text(call.plugins.notifier.request_permission()));
}

void notify(ShellCall& call) {
    // Only the title is required. An absent body becomes empty text, while an absent sound stays
    // nullopt, so the notifier can tell it from a sound that was given.
    const std::string* title = call.text_argument("title");
    if (!title) {
        return;
    }
    const std::string* body = find_text(call.arguments, "body");
    const std::string* sound = find_text(call.arguments, "sound");
    NotificationRequest request{*title, body ? *body : std::string(),
                                sound ? std::optional<std::string>(*sound) : std::nullopt};
    call.reply.send(from_result(call.plugins.notifier.notify(request)));
}

void open_url_command(ShellCall& call) {
    const std::string* url = call.text_argument("url");
    if (!url) {
        return;
    }
    call.reply.send(from_result(open_url(*url)));
}

void restart_process(ShellCall& call) {
    call.reply.send(from_result(call.plugins.restart.restart()));
}

void check_for_update(ShellCall& call) {
    // The closure takes the updater itself and not the call, which is gone by the time the thread
    // runs. The updater must outlive that thread, and nothing here waits for it to finish.
    Updater& updater = call.plugins.updater;
    run_detached(std::move(call.reply), [&updater]() -> CommandOutcome {
        auto found = updater.check();
        // Two layers to unwrap: the outer one says whether the check worked, the inner one whether
        // it found an update. No update is a success answered "null"; a found one is answered as
        // an object with "version" and "notes".
        if (!found) {
            return fail(std::move(found).error());
        }
        if (!*found) {
            return std::string(kNull);
        }
        json::Writer writer;
        writer.begin_object();
        writer.key("version");
        writer.string((*found)->version);
        writer.key("notes");
        writer.string((*found)->notes);
        writer.end_object();
        return writer.take();
    });
}

void download_and_install_update(ShellCall& call) {
    Updater& updater = call.plugins.updater;
    // The reply is sent only when download_and_install returns, so the page's call stays pending
    // for the whole download.
    run_detached(std::move(call.reply), [&updater]() -> CommandOutcome {
        return from_result(updater.download_and_install());
    });
}

// A name paired with a plain function pointer, which lets the whole table be a compile-time
// constant. Names are matched whole and with regard to case.
struct ShellRoute {
    std::string_view name;
    void (*run)(ShellCall&);
};

// One row per shell command the page may call.
constexpr std::array kShellRoutes{
    // The page's event subscriptions.
    ShellRoute{"plugin:event|listen", &event_subscription<&ShellEvents::listen>},
    ShellRoute{"plugin:event|unlisten", &event_subscription<&ShellEvents::unlisten>},

    // The window.
    ShellRoute{"plugin:window|close", &answered_window_action<&MainWindow::request_close>},
    ShellRoute{"plugin:window|destroy", &answered_window_action<&MainWindow::destroy>},
    ShellRoute{"plugin:window|hide", &window_action<&MainWindow::hide>},
    ShellRoute{"plugin:window|minimize", &window_action<&MainWindow::minimize>},
    ShellRoute{"plugin:window|is_fullscreen", &is_fullscreen},
    ShellRoute{"plugin:window|set_fullscreen", &set_fullscreen},
    ShellRoute{"plugin:window|set_theme", &set_theme},
    ShellRoute{"plugin:window|start_dragging", &window_action<&MainWindow::start_dragging>},
    ShellRoute{"plugin:window|internal_toggle_maximize",
               &window_action<&MainWindow::toggle_maximize>},

    // The plugins.
    ShellRoute{"plugin:autostart|enable", &enable_autostart},
    ShellRoute{"plugin:autostart|disable", &disable_autostart},
    ShellRoute{"plugin:autostart|is_enabled", &autostart_enabled},
    ShellRoute{"plugin:notification|is_permission_granted", &notification_permission_granted},
    ShellRoute{"plugin:notification|request_permission", &request_notification_permission},
    ShellRoute{"plugin:notification|notify", &notify},
    ShellRoute{"plugin:opener|open_url", &open_url_command},
    ShellRoute{"plugin:process|restart", &restart_process},
    ShellRoute{"plugin:updater|check", &check_for_update},
    ShellRoute{"plugin:updater|download_and_install", &download_and_install_update},
};

}  // namespace

// ShellPlugins holds references, so copying it copies no plugin; the four objects must outlive the
// router.
ShellCommandRouter::ShellCommandRouter(PermissionSet permissions, ShellPlugins plugins)
    : m_permissions(std::move(permissions)), m_plugins(plugins) {}

void ShellCommandRouter::route(CommandInvocation invocation) {
    if (is_shell_command(invocation.name)) {
        // With no window set, the permission set is asked about an empty label.
        const std::string_view label = m_window ? std::string_view(m_window->settings().label) : "";
        // A refused shell command falls through to the "not found" answer below and is never
        // offered to the handler, so the page cannot tell a forbidden command from an unknown one.
        if (m_permissions.allows(label, invocation.name)) {
            run_shell_command(invocation);
            return;
        }
    } else if (m_handler && m_handler(invocation)) {
        return;
    }
    // Reached when permission is refused, no handler is installed or the handler returns false. A
    // handler that returns false must therefore leave the name and the reply untouched.
    invocation.reply.send(fail(command_not_found_text(invocation.name)));
}

void ShellCommandRouter::run_shell_command(CommandInvocation& invocation) {
    const std::string& name = invocation.name;
    CommandReply& reply = invocation.reply;
    // Starts as an empty object, so a command called without a body reports missing arguments by
    // name instead of failing to parse.
    json::Value arguments{json::Value::Object{}};
    if (!invocation.body.empty()) {
        auto parsed = json::parse(invocation.body);
        // Valid JSON of another kind, such as [1], is refused too, because the commands look up
        // their arguments as members.
        if (!parsed || !parsed->get_if<json::Value::Object>()) {
            reply.send(fail(invalid_argument_text(name, "args", "expected a JSON object")));
            return;
        }
        arguments = std::move(*parsed);
    }
    const auto route = std::find_if(kShellRoutes.begin(), kShellRoutes.end(),
                                    [&name](const ShellRoute& row) { return row.name == name; });
    // Permission alone does not make a command exist: a permitted name without a row in the table
    // ends here.
    if (route == kShellRoutes.end()) {
        reply.send(fail(command_not_found_text(name)));
        return;
    }
    // The arguments stay alive in this frame while the command runs, which keeps the text pointers
    // it looks up valid.
    ShellCall call{name, arguments, reply, m_window, m_plugins};
    route->run(call);
}

}  // namespace vorn
