// Describing values and filling the argument failure templates.
#include "core/json/argument_error.hpp"

#include <charconv>
#include <cmath>

#include "core/json/writer.hpp"

namespace vorn::json {

// Turns a found value into a short description and joins it with an expectation or a field name
// into a ReadError failure. Callers describe the value first, concealed or not, and pass that text
// to the invalid_* functions, which insert it unchanged. Concealment therefore has to be decided
// at the description. The templates share two private helpers, and nothing is kept between calls.
std::string describe_floating_point(double number) {
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    std::string text(digits, error == std::errc() ? end : digits);
    // 5.0 converts to "5" and becomes "5.0", while 100000.0 converts to "1e+05" and stays as it
    // is. Infinities and NaN are left without a suffix.
    if (std::isfinite(number) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string describe_value(const Value& value, bool conceal) {
    // The case numbers are positions in the variant behind `data()`, so reordering or inserting
    // alternatives there means renumbering here.
    switch (value.data().index()) {
        case 0:
            return "null";
        case 1:
            // `conceal` has no effect on booleans.
            return *value.get_if<bool>() ? "boolean `true`" : "boolean `false`";
        case 2:
            return conceal ? "integer"
                           : "integer `" + std::to_string(*value.get_if<std::int64_t>()) + "`";
        case 3:
            return conceal ? "integer"
                           : "integer `" + std::to_string(*value.get_if<std::uint64_t>()) + "`";
        case 4:
            return conceal ? "floating point"
                           : "floating point `" + describe_floating_point(*value.get_if<double>()) +
                                 "`";
        case 5: {
            if (conceal) {
                return "string";
            }
            std::string text = "string ";
            append_string_literal(text, *value.get_if<std::string>());
            return text;
        }
        case 6:
            return "sequence";
        default:
            return "map";
    }
}

namespace {

// `kind` brings its own ending, because the templates differ: "invalid type: " has a colon,
// "invalid length " only a space. A length of 3 gives "invalid length 3, expected " and then the
// expectation.
Failure<ReadError> mismatch(std::string_view kind, std::string_view found,
                            std::string_view expected) {
    std::string detail(kind);
    detail += found;
    detail += ", expected ";
    detail += expected;
    return read_failure(std::move(detail));
}

Failure<ReadError> about_field(std::string_view kind, std::string_view name) {
    std::string detail(kind);
    detail += " `";
    detail += name;
    detail += '`';
    return read_failure(std::move(detail));
}

}  // namespace

Failure<ReadError> invalid_type(std::string_view found, std::string_view expected) {
    return mismatch("invalid type: ", found, expected);
}

Failure<ReadError> invalid_value(std::string_view found, std::string_view expected) {
    return mismatch("invalid value: ", found, expected);
}

Failure<ReadError> invalid_length(std::uint64_t length, std::string_view expected) {
    // The temporary string outlives the call, and mismatch copies it, so the view stays valid for
    // as long as it is used.
    return mismatch("invalid length ", std::to_string(length), expected);
}

Failure<ReadError> missing_field(std::string_view name) {
    return about_field("missing field", name);
}

Failure<ReadError> duplicate_field(std::string_view name) {
    return about_field("duplicate field", name);
}

}  // namespace vorn::json
