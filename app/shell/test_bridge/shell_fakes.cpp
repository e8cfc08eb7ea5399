/*
 * Answers the page's plugin commands from a few remembered flags instead of a real desktop. A call
 * is first checked against the main window's permitted commands, then recorded, and only then
 * interpreted. Later queries, listening() and the close and destroy flags reflect what earlier
 * calls set, so the order of calls matters.
 */
#include "app/shell/test_bridge/shell_fakes.hpp"

#include <algorithm>
#include <array>

#include "app/shell/window/permission_set.hpp"
#include "core/json/member_lookup.hpp"
#include "core/json/parser.hpp"
#include "core/json/writer.hpp"  // append_string_literal

namespace vorn {
namespace {

std::string boolean_text(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

bool ShellFakes::call(std::string_view name, std::string_view body, CommandOutcome& outcome) {
    if (std::find(kMainWindowShellCommands.begin(), kMainWindowShellCommands.end(), name) ==
        kMainWindowShellCommands.end()) {
        return false;
    }
    // Recorded before the body is parsed, so a call with a malformed body still shows up in
    // calls_json().
    m_calls.push_back({std::string(name), std::string(body)});
    auto args = json::parse(body);
    // Declared in this scope because the reference below may be bound to it until the function
    // ends.
    const json::Value empty;
    const json::Value& arguments = args ? *args : empty;

    // The answer for every permitted command that has nothing to report; the branches below
    // replace it only where the page expects a value.
    outcome = std::string("null");
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        const json::Value* event = find_member(arguments, "event");
        const std::string* text = event ? event->get_if<std::string>() : nullptr;
        if (text != nullptr && name == "plugin:event|listen") {
            m_listened.insert(*text);
        } else if (text != nullptr) {
            // Reached only for unlisten, as a listen with a text was handled above; a missing or
            // non-text event changes nothing.
            m_listened.erase(*text);
        }
    } else if (name == "plugin:autostart|enable" || name == "plugin:autostart|disable") {
        m_autostart = name == "plugin:autostart|enable";
    } else if (name == "plugin:autostart|is_enabled") {
        outcome = boolean_text(m_autostart);
    } else if (name == "plugin:notification|is_permission_granted") {
        outcome = std::string("true");
    } else if (name == "plugin:notification|request_permission") {
        outcome = std::string("\"granted\"");
    } else if (name == "plugin:window|is_fullscreen") {
        outcome = boolean_text(m_fullscreen);
    } else if (name == "plugin:window|set_fullscreen") {
        const json::Value* value = find_member(arguments, "value");
        // A missing or non-boolean value leaves the state as it was, and the call is still
        // answered with null.
        if (const bool* flag = value ? value->get_if<bool>() : nullptr) {
            m_fullscreen = *flag;
        }
    } else if (name == "plugin:window|close") {
        m_close_requested = true;
    } else if (name == "plugin:window|destroy") {
        m_window_destroyed = true;
    }
    return true;
}

std::string ShellFakes::calls_json() const {
    // The arguments go out as the page sent them when they are JSON, so a
    // test compares values, not escaped texts.
    std::string out = "[";
    for (const Call& call : m_calls) {
        // The opening bracket makes the size 1, so the first entry gets no comma and each later
        // one does.
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"command\":";
        json::append_string_literal(out, call.command);
        out += ",\"args\":";
        if (json::parse(call.args)) {
            out += call.args;
        } else {
            json::append_string_literal(out, call.args);
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace vorn
