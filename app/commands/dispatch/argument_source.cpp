#include "app/commands/dispatch/argument_source.hpp"

#include "core/json/member_lookup.hpp"
#include "core/json/parser.hpp"

namespace vorn {

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return text;
}

ArgumentSource::ArgumentSource(std::string_view command, std::string_view body)
    : m_command(command) {
    if (body.empty()) {
        m_body.emplace(json::Value::Object{});
        return;
    }
    if (auto parsed = json::parse(body)) {
        m_body.emplace(std::move(parsed).value());
    }
}

ArgumentSource::~ArgumentSource() {
    // The tree may hold copies of passwords the records have already taken.
    if (m_body) {
        wipe_value(*m_body);
    }
}

const json::Value* ArgumentSource::find(std::string_view key) const {
    // A key given twice counts with its later value, as in a map.
    return find_member(*m_body, key);
}

}  // namespace vorn
