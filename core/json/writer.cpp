// Token separation and string escaping of the compact writer.
//
// Escapes follow the shortest common form: the quote, the backslash and the
// control characters below U+0020 (with the short forms \b \f \n \r \t where
// JSON has them, otherwise \u00xx); everything else is written as it is.
#include "core/json/writer.hpp"

#include <charconv>

#include "core/base/utf8.hpp"

namespace vorn::json {

void Writer::separate() {
    if (m_comma_due) {
        m_out += ',';
    }
}

void Writer::begin_object() {
    separate();
    m_out += '{';
    m_comma_due = false;
}

void Writer::end_object() {
    m_out += '}';
    m_comma_due = true;
}

void Writer::begin_array() {
    separate();
    m_out += '[';
    m_comma_due = false;
}

void Writer::end_array() {
    m_out += ']';
    m_comma_due = true;
}

void Writer::key(std::string_view name) {
    separate();
    append_string_literal(m_out, name);
    m_out += ':';
    m_comma_due = false;
}

void Writer::null() {
    separate();
    m_out += "null";
    m_comma_due = true;
}

void Writer::boolean(bool flag) {
    separate();
    m_out += flag ? "true" : "false";
    m_comma_due = true;
}

void Writer::string(std::string_view text) {
    separate();
    append_string_literal(m_out, text);
    m_comma_due = true;
}

namespace {

template <class T>
void append_decimal(std::string& out, T number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

}  // namespace

void Writer::integer(std::int64_t number) {
    separate();
    append_decimal(m_out, number);
    m_comma_due = true;
}

void Writer::unsigned_integer(std::uint64_t number) {
    separate();
    append_decimal(m_out, number);
    m_comma_due = true;
}

void Writer::character(char32_t scalar) {
    std::string text;
    utf8::append(text, scalar);
    string(text);
}

namespace {

bool needs_escape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// Long texts are mostly plain, so runs without escapes are copied whole.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needs_escape(c)) {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
    out += '"';
    if (utf8::is_valid(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, utf8::repair(text));
    }
    out += '"';
}

}  // namespace vorn::json
