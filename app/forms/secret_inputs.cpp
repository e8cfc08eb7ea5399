// Secret input records: field tables without writers, since a secret is
// never written back to the interface.
#include "app/forms/secret_inputs.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/json/record.hpp"

namespace vorn {
namespace {

// Takes a JSON string and nothing else: a number or null is a type failure and leaves out as it
// was. An empty string passes, since no length is checked here.
json::ReadStatus read_secret(const json::Value& value, json::Reader& reader, SecretBuffer& out) {
    const auto* text = value.get_if<std::string>();
    if (text == nullptr) {
        return json::type_failure(reader, value, "a string", "a string");
    }
    out = SecretBuffer(*text);
    return {};
}

template <auto Member>
constexpr json::Field<typename json::MemberOf<decltype(Member)>::Record> secret_field(
    std::string_view name) {
    using R = typename json::MemberOf<decltype(Member)>::Record;
    // The member is a template argument, so the lambda needs no capture and the field can be a
    // constant. The null pointer stands in the writer's place, and Required makes a missing key a
    // failure instead of an empty secret.
    return {name,
            [](const json::Value& value, json::Reader& reader, R& record) {
                return read_secret(value, reader, record.*Member);
            },
            nullptr, json::Presence::Required};
}

// The order matters for the array form, which has no keys: the first string is the username, the
// second the password.
constexpr std::array kSaslInputFields{
    secret_field<&SaslInput::username>("username"),
    secret_field<&SaslInput::password>("password"),
};

constexpr std::array kPasswordInputFields{
    secret_field<&PasswordInput::password>("password"),
};

template <class T>
Result<T, json::ReadError> parse_secret(const json::Value& value) {
    json::Reader reader(json::Reader::Mode::Argument, true);
    // Filled field by field. If the username is read and the password then fails, the half-filled
    // record ends here and only the error is returned.
    T input;
    if (auto status = read_json(value, reader, input); !status) {
        return fail(std::move(status).error());
    }
    return input;
}

}  // namespace

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, SaslInput& out) {
    return json::read_record(value, reader, out, kSaslInputFields, "SaslInput");
}

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, PasswordInput& out) {
    return json::read_record(value, reader, out, kPasswordInputFields, "PasswordInput");
}

Result<SaslInput, json::ReadError> parse_sasl_input(const json::Value& value) {
    return parse_secret<SaslInput>(value);
}

Result<PasswordInput, json::ReadError> parse_password_input(const json::Value& value) {
    return parse_secret<PasswordInput>(value);
}

// Walks the tree depth first, one call level per level of nesting. Numbers, booleans and null are
// left alone, and arrays and objects keep their number of elements.
void wipe_value(json::Value& value) {
    if (auto* text = value.get_if<std::string>()) {
        wipe_string(*text);
    } else if (auto* array = value.get_if<json::Value::Array>()) {
        for (json::Value& element : *array) {
            wipe_value(element);
        }
    } else if (auto* object = value.get_if<json::Value::Object>()) {
        for (json::Member& member : *object) {
            // After this the member can no longer be found by its key, so the tree must not be
            // wiped before the command has read its record.
            wipe_string(member.key);
            wipe_value(member.value);
        }
    }
}

}  // namespace vorn
