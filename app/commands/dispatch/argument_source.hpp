// Where a command's JSON arguments come from: the invocation's body, parsed
// once, and the exact texts with which an argument that cannot be read is
// refused.
//
// Keys are looked up by exact byte match; a body that is not a JSON object
// has no members, and members no argument names are ignored. A body that is
// not JSON text at all counts as a raw byte payload, which no JSON argument
// can be read from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/forms/command_inputs.hpp"
#include "app/forms/secret_inputs.hpp"
#include "app/shell/command_invocation.hpp"
#include "core/base/result.hpp"
#include "core/json/value.hpp"

namespace vorn {

// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a
// bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);

template <class T>
struct IsOptionalArgument : std::false_type {};
template <class T>
struct IsOptionalArgument<std::optional<T>> : std::true_type {};

class ArgumentSource {
public:
    // Parses `body`; an empty body is an object without members.
    ArgumentSource(std::string_view command, std::string_view body);
    ~ArgumentSource();
    ArgumentSource(const ArgumentSource&) = delete;
    ArgumentSource& operator=(const ArgumentSource&) = delete;

    // Reads the argument `key` into `out`: an absent key or null gives none
    // for an optional argument, and anything unreadable the full
    // invalid-args text.
    template <class T>
    Result<void, std::string> read(std::string_view key, T& out) {
        if (!m_body) {
            return fail(invalid_argument_text(m_command, key, bytes_payload_text(m_command, key)));
        }
        const json::Value* member = find(key);
        if (member == nullptr) {
            if constexpr (IsOptionalArgument<T>::value) {
                out.reset();
                return {};
            } else {
                return fail(
                    invalid_argument_text(m_command, key, missing_key_text(m_command, key)));
            }
        }
        auto read = read_argument<T>(*member, key);
        if (!read) {
            return fail(invalid_argument_text(m_command, key, read.error().detail));
        }
        out = std::move(read).value();
        return {};
    }

private:
    const json::Value* find(std::string_view key) const;

    std::string_view m_command;
    std::optional<json::Value> m_body;  // none: a raw byte payload
};

}  // namespace vorn
