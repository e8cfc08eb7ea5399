// The failure texts of command arguments, which the user sees after the
// dispatcher's prefix: five templates and the description of the JSON value
// that was found instead of the expected one.
//
// Stored documents keep their own terse details (read_error.hpp); only a
// Reader in argument mode words its failures with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/read_error.hpp"
#include "core/json/value.hpp"

namespace vorn::json {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"text\"", "sequence" or "map". A concealed description leaves out
// the content of strings and numbers ("string", "integer", "floating point"),
// for values that may hold a secret.
std::string describe_value(const Value& value, bool conceal);

// The shortest text that reads back as `number`, with ".0" added when it
// would otherwise look like an integer.
std::string describe_floating_point(double number);

// "invalid type: {found}, expected {expected}"
[[nodiscard]] Failure<ReadError> invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
[[nodiscard]] Failure<ReadError> invalid_value(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
[[nodiscard]] Failure<ReadError> invalid_length(std::uint64_t length, std::string_view expected);
// "missing field `{name}`"
[[nodiscard]] Failure<ReadError> missing_field(std::string_view name);
// "duplicate field `{name}`"
[[nodiscard]] Failure<ReadError> duplicate_field(std::string_view name);

}  // namespace vorn::json
