// Reading typed values out of a JSON value tree, by the rules every stored
// document of vorn follows.
//
// Each readable type has an overload `read_json(const Value&, Reader&, T&)`
// that fills the caller's place or fails; records add their own overloads in
// their namespace, found through the Value argument. The Reader carries what
// a read needs beyond the value: the depth of the arrays and objects being
// read. Values that are skipped (unknown keys) never pass through a Reader, so
// only read values count towards the limit.
//
// Primitive rules: a boolean is `true` or `false` only; a text is a JSON
// string only; an integer is a JSON number without fraction or exponent within
// the target's range; `null` is accepted only by optional values.
//
// A Reader in argument mode reads a command's argument by the same rules,
// except for records (see record.hpp), and words every failure for the user
// (argument_error.hpp). Concealing readers describe no string or number they
// refuse, for arguments that carry secrets.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/argument_error.hpp"
#include "core/json/read_error.hpp"
#include "core/json/value.hpp"

namespace vorn::json {

// At most this many arrays or objects may be open at once among the values
// that are read; one more makes the document unreadable.
inline constexpr std::size_t kMaxReadDepth = 127;

class Reader {
public:
    enum class Mode { Document, Argument };

    Reader() = default;
    explicit Reader(Mode mode, bool conceal = false) : m_mode(mode), m_conceal(conceal) {}

    bool argument_mode() const { return m_mode == Mode::Argument; }
    bool conceals() const { return m_conceal; }

    // Runs `body` one array or object deeper, or fails past kMaxReadDepth.
    template <class Body>
    ReadStatus nested(Body&& body) {
        if (m_depth >= kMaxReadDepth) {
            return read_failure("nested too deeply");
        }
        ++m_depth;
        ReadStatus status = body();
        --m_depth;
        return status;
    }

    std::size_t depth() const { return m_depth; }

private:
    Mode m_mode = Mode::Document;
    bool m_conceal = false;
    std::size_t m_depth = 0;
};

// The JSON type of a value, for failure details.
std::string_view type_name(const Value& value);

[[nodiscard]] Failure<ReadError> type_failure(const Value& found, std::string_view expected);

// A value of the wrong JSON type, in the reader's words: a document expects
// `document_expected`, an argument `argument_expected`.
[[nodiscard]] Failure<ReadError> type_failure(const Reader& reader, const Value& found,
                                              std::string_view document_expected,
                                              std::string_view argument_expected);

// How an argument failure names an integer type: "u16", "i64", ...
template <std::integral T>
constexpr std::string_view integer_type_name() {
    constexpr std::string_view names[2][4] = {{"u8", "u16", "u32", "u64"},
                                              {"i8", "i16", "i32", "i64"}};
    constexpr std::size_t size_index = sizeof(T) == 1   ? 0
                                       : sizeof(T) == 2 ? 1
                                       : sizeof(T) == 4 ? 2
                                                        : 3;
    return names[std::is_signed_v<T> ? 1 : 0][size_index];
}

template <std::same_as<bool> T>
ReadStatus read_json(const Value& value, Reader& reader, T& out) {
    const bool* flag = value.get_if<bool>();
    if (flag == nullptr) {
        return type_failure(reader, value, "a boolean", "a boolean");
    }
    out = *flag;
    return {};
}

ReadStatus read_json(const Value& value, Reader& reader, std::string& out);

// An integer within [min, max]; signed and unsigned targets share these.
Result<std::int64_t, ReadError> read_signed(const Value& value, std::int64_t min, std::int64_t max);
Result<std::uint64_t, ReadError> read_unsigned(const Value& value, std::uint64_t max);
// The same in the reader's words, `type` naming the target ("u16").
Result<std::int64_t, ReadError> read_signed(const Value& value, const Reader& reader,
                                            std::int64_t min, std::int64_t max,
                                            std::string_view type);
Result<std::uint64_t, ReadError> read_unsigned(const Value& value, const Reader& reader,
                                               std::uint64_t max, std::string_view type);

// Characters (char32_t) are not integers in JSON; they have no reader here.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>) ReadStatus
    read_json(const Value& value, Reader& reader, T& out) {
    if constexpr (std::is_signed_v<T>) {
        auto number = read_signed(value, reader, std::numeric_limits<T>::min(),
                                  std::numeric_limits<T>::max(), integer_type_name<T>());
        if (!number) {
            return fail(std::move(number).error());
        }
        out = static_cast<T>(*number);
    } else {
        auto number =
            read_unsigned(value, reader, std::numeric_limits<T>::max(), integer_type_name<T>());
        if (!number) {
            return fail(std::move(number).error());
        }
        out = static_cast<T>(*number);
    }
    return {};
}

// Containers. All are declared before any is defined, so that each can read
// elements of the others.
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::optional<T>& out);
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::vector<T>& out);
// An array of texts, each kept once.
ReadStatus read_json(const Value& value, Reader& reader, std::set<std::string>& out);
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::map<std::string, T>& out);
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::map<std::int64_t, T>& out);

// Runs `read_element(element)` over the elements of an array, in order.
template <class ReadElement>
ReadStatus read_array(const Value& value, Reader& reader, ReadElement&& read_element) {
    const auto* array = value.get_if<Value::Array>();
    if (array == nullptr) {
        return type_failure(reader, value, "an array", "a sequence");
    }
    return reader.nested([&]() -> ReadStatus {
        for (const Value& element : *array) {
            if (auto status = read_element(element); !status) {
                return status;
            }
        }
        return {};
    });
}

// Runs `read_member(key, value)` over the members of an object, in document
// order, repeated keys included.
template <class ReadMember>
ReadStatus read_object(const Value& value, Reader& reader, ReadMember&& read_member) {
    const auto* object = value.get_if<Value::Object>();
    if (object == nullptr) {
        return type_failure(reader, value, "an object", "a map");
    }
    return reader.nested([&]() -> ReadStatus {
        for (const Member& member : *object) {
            if (auto status = read_member(member.key, member.value); !status) {
                return status;
            }
        }
        return {};
    });
}

// Null, or a value of T.
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T read{};
    if (auto status = read_json(value, reader, read); !status) {
        return status;
    }
    out = std::move(read);
    return {};
}

// An array whose elements are read one by one, in order.
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::vector<T>& out) {
    std::vector<T> list;
    auto status = read_array(value, reader, [&](const Value& element) -> ReadStatus {
        T item{};
        if (auto read = read_json(element, reader, item); !read) {
            return read;
        }
        list.push_back(std::move(item));
        return {};
    });
    if (status) {
        out = std::move(list);
    }
    return status;
}

// A map document: an object whose repeated key keeps its later value.
template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::map<std::string, T>& out) {
    std::map<std::string, T> map;
    auto status = read_object(value, reader, [&](const std::string& key, const Value& item) {
        T read{};
        if (auto item_status = read_json(item, reader, read); !item_status) {
            return item_status;
        }
        map.insert_or_assign(key, std::move(read));
        return ReadStatus{};
    });
    if (status) {
        out = std::move(map);
    }
    return status;
}

// A map key holding a whole number as JSON writes integers: an optional minus
// sign, then digits without leading zeros, within the signed 64-bit range.
std::optional<std::int64_t> parse_integer_key(std::string_view key);

template <class T>
ReadStatus read_json(const Value& value, Reader& reader, std::map<std::int64_t, T>& out) {
    std::map<std::int64_t, T> map;
    auto status = read_object(value, reader, [&](const std::string& key, const Value& item) {
        const auto id = parse_integer_key(key);
        if (!id) {
            return ReadStatus(read_failure("a map key that is not an integer"));
        }
        T read{};
        if (auto item_status = read_json(item, reader, read); !item_status) {
            return item_status;
        }
        map.insert_or_assign(*id, std::move(read));
        return ReadStatus{};
    });
    if (status) {
        out = std::move(map);
    }
    return status;
}

// An enumeration value: its name as a string, or an object whose only key is
// the name and whose value is null. Gives the index of the name in `names`.
// Names are compared byte for byte.
Result<std::size_t, ReadError> read_enumeration(const Value& value, Reader& reader,
                                                std::span<const std::string_view> names);

// The failure for a name outside `names`, listing the accepted ones.
[[nodiscard]] Failure<ReadError> unknown_name_failure(std::string_view name,
                                                      std::span<const std::string_view> names);

}  // namespace vorn::json
