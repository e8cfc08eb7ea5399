#include "app/shell/window/shell_command_router.hpp"

#include <optional>
#include <thread>
#include <utility>

#include "core/json/member_lookup.hpp"
#include "app/shell/plugins/opener.hpp"
#include "app/shell/window/main_window.hpp"
#include "core/json/parser.hpp"
#include "core/json/writer.hpp"

namespace vorn {

namespace {

constexpr std::string_view kNull = "null";

std::string json_bool(bool flag) {
    return flag ? "true" : "false";
}

std::string json_text(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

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
    auto shared = std::make_shared<CommandReply>(std::move(reply));
    try {
        std::thread([shared, work = std::move(work)]() mutable { shared->send(work()); }).detach();
    } catch (const std::system_error& error) {
        shared->send(fail(std::string(error.what())));
    }
}

}  // namespace

ShellCommandRouter::ShellCommandRouter(PermissionSet permissions, ShellPlugins plugins)
    : m_permissions(std::move(permissions)), m_plugins(plugins) {}

void ShellCommandRouter::route(CommandInvocation invocation) {
    if (is_shell_command(invocation.name)) {
        const std::string_view label = m_window ? std::string_view(m_window->settings().label) : "";
        if (m_permissions.allows(label, invocation.name)) {
            run_shell_command(invocation);
            return;
        }
    } else if (m_handler && m_handler(invocation)) {
        return;
    }
    invocation.reply.send(fail(command_not_found_text(invocation.name)));
}

void ShellCommandRouter::run_shell_command(CommandInvocation& invocation) {
    const std::string& name = invocation.name;
    CommandReply& reply = invocation.reply;
    json::Value arguments{json::Value::Object{}};
    if (!invocation.body.empty()) {
        auto parsed = json::parse(invocation.body);
        if (!parsed || !parsed->get_if<json::Value::Object>()) {
            reply.send(fail(invalid_argument_text(name, "args", "expected a JSON object")));
            return;
        }
        arguments = std::move(*parsed);
    }
    // A text argument, or the sentence for its absence.
    auto text_argument = [&](std::string_view key) -> const std::string* {
        const std::string* text = find_text(arguments, key);
        if (!text) {
            reply.send(fail(invalid_argument_text(name, key, "expected a string")));
        }
        return text;
    };
    MainWindow* window = m_window;

    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        const std::string* event = text_argument("event");
        if (!event) {
            return;
        }
        if (window) {
            if (name == "plugin:event|listen") {
                window->events().listen(*event);
            } else {
                window->events().unlisten(*event);
            }
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|close") {
        reply.send(std::string(kNull));
        if (window) {
            window->request_close();
        }
    } else if (name == "plugin:window|destroy") {
        reply.send(std::string(kNull));
        if (window) {
            window->destroy();
        }
    } else if (name == "plugin:window|hide") {
        if (window) {
            window->hide();
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|minimize") {
        if (window) {
            window->minimize();
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|is_fullscreen") {
        reply.send(json_bool(window && window->is_fullscreen()));
    } else if (name == "plugin:window|set_fullscreen") {
        const json::Value* value = find_member(arguments, "value");
        const bool* flag = value ? value->get_if<bool>() : nullptr;
        if (!flag) {
            reply.send(fail(invalid_argument_text(name, "value", "expected a boolean")));
            return;
        }
        if (window) {
            window->set_fullscreen(*flag);
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|set_theme") {
        const std::string* theme = find_text(arguments, "theme");
        if (window) {
            window->set_theme(theme ? std::optional<bool>(*theme == "dark") : std::nullopt);
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|start_dragging") {
        if (window) {
            window->start_dragging();
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:window|internal_toggle_maximize") {
        if (window) {
            window->toggle_maximize();
        }
        reply.send(std::string(kNull));
    } else if (name == "plugin:autostart|enable") {
        reply.send(from_result(m_plugins.autostart.enable()));
    } else if (name == "plugin:autostart|disable") {
        reply.send(from_result(m_plugins.autostart.disable()));
    } else if (name == "plugin:autostart|is_enabled") {
        reply.send(json_bool(m_plugins.autostart.is_enabled()));
    } else if (name == "plugin:notification|is_permission_granted") {
        reply.send(json_bool(m_plugins.notifier.permission_granted()));
    } else if (name == "plugin:notification|request_permission") {
        reply.send(json_text(m_plugins.notifier.request_permission()));
    } else if (name == "plugin:notification|notify") {
        const std::string* title = text_argument("title");
        if (!title) {
            return;
        }
        const std::string* body = find_text(arguments, "body");
        const std::string* sound = find_text(arguments, "sound");
        NotificationRequest request{*title, body ? *body : std::string(),
                                    sound ? std::optional<std::string>(*sound) : std::nullopt};
        reply.send(from_result(m_plugins.notifier.notify(request)));
    } else if (name == "plugin:opener|open_url") {
        const std::string* url = text_argument("url");
        if (!url) {
            return;
        }
        reply.send(from_result(open_url(*url)));
    } else if (name == "plugin:process|restart") {
        reply.send(from_result(m_plugins.restart.restart()));
    } else if (name == "plugin:updater|check") {
        Updater& updater = m_plugins.updater;
        run_detached(std::move(reply), [&updater]() -> CommandOutcome {
            auto found = updater.check();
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
    } else if (name == "plugin:updater|download_and_install") {
        Updater& updater = m_plugins.updater;
        run_detached(std::move(reply), [&updater]() -> CommandOutcome {
            return from_result(updater.download_and_install());
        });
    } else {
        reply.send(fail(command_not_found_text(name)));
    }
}

}  // namespace vorn
