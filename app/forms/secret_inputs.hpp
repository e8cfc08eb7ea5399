// The two argument records through which the interface hands over secrets:
// a SASL login and a single password.
//
// Their texts live in wiped buffers from the moment they are read, and a
// failure to read them never describes a string or number found in them.
// The value tree they were read from still holds copies: whoever parsed the
// request wipes it (wipe_value) once the command has its record.
#pragma once

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace vorn {

struct SaslInput {
    SecretBuffer username;
    SecretBuffer password;
};

struct PasswordInput {
    SecretBuffer password;
};

// An object with the keys username and password (both strings, others
// ignored) or an array of exactly those two strings.
Result<SaslInput, json::ReadError> parse_sasl_input(const json::Value& value);
// An object with the key password (a string) or an array of that one string.
Result<PasswordInput, json::ReadError> parse_password_input(const json::Value& value);

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, SaslInput& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, PasswordInput& out);

// Overwrites every string of the tree, keys included, with zeros over its
// whole capacity and empties it.
void wipe_value(json::Value& value);

}  // namespace vorn
