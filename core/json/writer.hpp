// The compact JSON writer: values go out in the order they are given, with no
// white space between tokens.
//
// Writing cannot fail for vorn's own values. Text that is not valid UTF-8
// (which should never reach a record) is repaired on the way out, because a
// document written with broken bytes would be refused by the strict reader the
// next time it is loaded.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

class Writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member; its value follows.
    void key(std::string_view name);

    void null();
    void boolean(bool flag);
    void string(std::string_view text);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    // One Unicode scalar value as a string of its UTF-8 bytes.
    void character(char32_t scalar);

    // Room for `bytes` more bytes of output, for a caller that knows roughly
    // how long its text will be and wants it written without regrowing.
    void reserve(std::size_t bytes) { m_out.reserve(m_out.size() + bytes); }

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void separate();

    std::string m_out;
    bool m_comma_due = false;
};

// Appends `text` as a JSON string literal.
void append_string_literal(std::string& out, std::string_view text);

template <std::same_as<bool> T>
void write_json(Writer& writer, T flag) {
    writer.boolean(flag);
}

inline void write_json(Writer& writer, std::string_view text) {
    writer.string(text);
}
inline void write_json(Writer& writer, const std::string& text) {
    writer.string(text);
}

// Mode letters and prefix symbols: a string of the one character.
template <std::same_as<char32_t> T>
void write_json(Writer& writer, T scalar) {
    writer.character(scalar);
}

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>) void write_json(Writer& writer,
                                                                               T number) {
    if constexpr (std::is_signed_v<T>) {
        writer.integer(number);
    } else {
        writer.unsigned_integer(number);
    }
}

template <class T>
void write_json(Writer& writer, const std::optional<T>& value);
template <class T>
void write_json(Writer& writer, const std::vector<T>& list);
inline void write_json(Writer& writer, const std::set<std::string>& set);
template <class T>
void write_json(Writer& writer, const std::map<std::string, T>& map);
template <class T>
void write_json(Writer& writer, const std::map<std::int64_t, T>& map);

// Not set is written as null.
template <class T>
void write_json(Writer& writer, const std::optional<T>& value) {
    if (value) {
        write_json(writer, *value);
    } else {
        writer.null();
    }
}

template <class T>
void write_json(Writer& writer, const std::vector<T>& list) {
    writer.begin_array();
    for (const T& item : list) {
        write_json(writer, item);
    }
    writer.end_array();
}

inline void write_json(Writer& writer, const std::set<std::string>& set) {
    writer.begin_array();
    for (const std::string& item : set) {
        writer.string(item);
    }
    writer.end_array();
}

// Maps are written in ascending key order (byte order for texts).
template <class T>
void write_json(Writer& writer, const std::map<std::string, T>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
        writer.key(key);
        write_json(writer, value);
    }
    writer.end_object();
}

template <class T>
void write_json(Writer& writer, const std::map<std::int64_t, T>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
        writer.key(std::to_string(key));
        write_json(writer, value);
    }
    writer.end_object();
}

}  // namespace vorn::json
