// The primitive readers, the enumeration form and the integer map keys.
#include "core/json/reader.hpp"

#include <charconv>

namespace vorn::json {

// The case numbers are positions among the alternatives Value holds, so reordering those would
// silently mislabel failures. Signed (2) and unsigned (3) integers share one name, since JSON
// knows no difference, and any index from 7 up is called an object.
std::string_view type_name(const Value& value) {
    switch (value.data().index()) {
        case 0:
            return "null";
        case 1:
            return "a boolean";
        case 2:
        case 3:
            return "an integer";
        case 4:
            return "a floating point number";
        case 5:
            return "a string";
        case 6:
            return "an array";
        default:
            return "an object";
    }
}

Failure<ReadError> type_failure(const Value& found, std::string_view expected) {
    std::string detail = "found ";
    detail += type_name(found);
    detail += ", expected ";
    detail += expected;
    return read_failure(std::move(detail));
}

// Only the argument wording describes the value itself, and so has to ask whether the reader
// conceals. The document wording names just the JSON type and carries none of the content.
Failure<ReadError> type_failure(const Reader& reader, const Value& found,
                                std::string_view document_expected,
                                std::string_view argument_expected) {
    if (reader.argument_mode()) {
        return invalid_type(describe_value(found, reader.conceals()), argument_expected);
    }
    return type_failure(found, document_expected);
}

ReadStatus read_json(const Value& value, Reader& reader, std::string& out) {
    const auto* text = value.get_if<std::string>();
    if (text == nullptr) {
        return type_failure(reader, value, "a string", "a string");
    }
    out = *text;
    return {};
}

ReadStatus read_json(const Value& value, Reader& reader, std::set<std::string>& out) {
    // Filled apart from `out` and moved over only on success: with ["a",null] the "a" is already
    // inserted when the null fails, yet the caller's set stays as it was.
    std::set<std::string> set;
    auto status = read_array(value, reader, [&](const Value& element) -> ReadStatus {
        const auto* text = element.get_if<std::string>();
        if (text == nullptr) {
            return type_failure(reader, element, "a string", "a string");
        }
        set.insert(*text);
        return {};
    });
    if (status) {
        out = std::move(set);
    }
    return status;
}

Result<std::int64_t, ReadError> read_signed(const Value& value, std::int64_t min,
                                            std::int64_t max) {
    // A signed number outside the limits leaves this chain without returning and reaches the range
    // failure at the end, so with a maximum of 127 the value 200 is out of range, while 1.0, held
    // as a double, is of the wrong type.
    if (const auto* number = value.get_if<std::int64_t>()) {
        if (*number >= min && *number <= max) {
            return *number;
        }
    } else if (value.get_if<std::uint64_t>() == nullptr) {
        return type_failure(value, "an integer");
    }
    // Anything held as unsigned lies above the signed 64-bit range.
    return read_failure("an integer out of range");
}

Result<std::uint64_t, ReadError> read_unsigned(const Value& value, std::uint64_t max) {
    std::uint64_t number = 0;
    if (const auto* small = value.get_if<std::int64_t>()) {
        // Must come before the cast: -1 would turn into 18446744073709551615 and pass as a valid
        // number when `max` is the full unsigned 64-bit range.
        if (*small < 0) {
            return read_failure("an integer out of range");
        }
        number = static_cast<std::uint64_t>(*small);
    } else if (const auto* large = value.get_if<std::uint64_t>()) {
        number = *large;
    } else {
        return type_failure(value, "an integer");
    }
    if (number > max) {
        return read_failure("an integer out of range");
    }
    return number;
}

Result<std::int64_t, ReadError> read_signed(const Value& value, const Reader& reader,
                                            std::int64_t min, std::int64_t max,
                                            std::string_view type) {
    // Document mode hands over to the overload without a reader, whose details never quote the
    // value. Below, the same limits are checked again only to word the failures for the user.
    if (!reader.argument_mode()) {
        return read_signed(value, min, max);
    }
    if (const auto* number = value.get_if<std::int64_t>()) {
        if (*number >= min && *number <= max) {
            return *number;
        }
    } else if (value.get_if<std::uint64_t>() == nullptr) {
        return invalid_type(describe_value(value, reader.conceals()), type);
    }
    return invalid_value(describe_value(value, reader.conceals()), type);
}

Result<std::uint64_t, ReadError> read_unsigned(const Value& value, const Reader& reader,
                                               std::uint64_t max, std::string_view type) {
    if (!reader.argument_mode()) {
        return read_unsigned(value, max);
    }
    if (const auto* small = value.get_if<std::int64_t>()) {
        // The sign is tested first, so the cast sees no negative number. For a maximum of 255,
        // both -1 and 256 fall through to the invalid value at the end; only something that is no
        // integer at all is an invalid type.
        if (*small >= 0 && static_cast<std::uint64_t>(*small) <= max) {
            return static_cast<std::uint64_t>(*small);
        }
    } else if (const auto* large = value.get_if<std::uint64_t>()) {
        if (*large <= max) {
            return *large;
        }
    } else {
        return invalid_type(describe_value(value, reader.conceals()), type);
    }
    return invalid_value(describe_value(value, reader.conceals()), type);
}

std::optional<std::int64_t> parse_integer_key(std::string_view key) {
    // The sign is set aside only for these checks. std::from_chars would accept leading zeros, so
    // "01" and "-01" have to be refused here, while the single digit in "0" or "-0" passes.
    const std::string_view digits = key.starts_with('-') ? key.substr(1) : key;
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    // Parses the whole key, sign included, so that -9223372036854775808 fits, which its digits
    // alone would not. It skips no blanks and takes no plus sign, so " 1" and "+1" fail.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    // Both tests are needed: `error` catches overflow and a missing number, while "1.0" parses as
    // 1 without error and is refused only because `end` stops at the point.
    if (error != std::errc() || end != key.data() + key.size()) {
        return std::nullopt;
    }
    return number;
}

namespace {

Result<std::size_t, ReadError> index_of_name(std::string_view name,
                                             std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return unknown_name_failure(name, names);
}

}  // namespace

Failure<ReadError> unknown_name_failure(std::string_view name,
                                        std::span<const std::string_view> names) {
    std::string detail = "unknown variant `";
    detail += name;
    detail += "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, so two names give "`none`, `tor`"
        // with no trailing comma.
        detail += i == 0 ? "`" : ", `";
        detail += names[i];
        detail += '`';
    }
    return read_failure(std::move(detail));
}

Result<std::size_t, ReadError> read_enumeration(const Value& value, Reader& reader,
                                                std::span<const std::string_view> names) {
    if (const auto* name = value.get_if<std::string>()) {
        return index_of_name(*name, names);
    }
    const auto* object = value.get_if<Value::Object>();
    if (object == nullptr) {
        return type_failure(reader, value, "a string or an object", "string or map");
    }
    // An empty object names nothing and one with two members is ambiguous, even if both repeat the
    // same key, since the tree keeps repeats. This check also makes the front() below valid.
    if (object->size() != 1) {
        if (reader.argument_mode()) {
            return invalid_value("map", "map with a single key");
        }
        return read_failure("an object that does not hold exactly one name");
    }
    // Checked by hand because this object does not go through Reader::nested: its one value must
    // be null, so nothing deeper is read. It still counts as a level, so at depth 127 the object
    // form fails while the plain string form, returned above, is still read.
    if (reader.depth() >= kMaxReadDepth) {
        return read_failure("nested too deeply");
    }
    const Member& only = object->front();
    auto index = index_of_name(only.key, names);
    // The name is judged before the value: {"x":1} with an unknown "x" reports the name, and
    // {"tor":1} with a known "tor" reports that null was expected. A failed `index` is returned as
    // it is.
    if (index && !only.value.is_null()) {
        return type_failure(reader, only.value, "null", "unit");
    }
    return index;
}

}  // namespace vorn::json
