// Looking up one member of a parsed JSON object: command arguments, the
// shell's small argument objects and manifests. A repeated key answers with its last value,
// as command arguments do.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vorn {

inline const json::Value* find_member(const json::Value& object, std::string_view key) {
    const auto* members = object.get_if<json::Value::Object>();
    if (!members) {
        return nullptr;
    }
    const json::Value* found = nullptr;
    for (const json::Member& m : *members) {
        if (m.key == key) {
            found = &m.value;
        }
    }
    return found;
}

inline const std::string* find_text(const json::Value& object, std::string_view key) {
    const json::Value* value = find_member(object, key);
    return value ? value->get_if<std::string>() : nullptr;
}

}  // namespace vorn
