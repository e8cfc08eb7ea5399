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

// Bytes below 0x80 that JSON requires escaped: the controls, '"' and '\\'.
constexpr bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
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

// Escapes and checks the text in one pass: long texts are mostly plain, so
// runs without escapes are copied whole. Stops with false at the first
// ill-formed UTF-8 sequence, having appended part of the text.
bool append_escaped(std::string& out, std::string_view text) {
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            if (!utf8::next_code_point(text, i)) {
                return false;
            }
            continue;
        }
        if (needs_escape(byte)) {
            out.append(text.data() + run, i - run);
            append_escape(out, byte);
            run = i + 1;
        }
        ++i;
    }
    out.append(text.data() + run, text.size() - run);
    return true;
}

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += '"';
    if (!append_escaped(out, text)) {
        out.resize(start + 1);
        append_escaped(out, utf8::repair(text));
    }
    out += '"';
}

}  // namespace vorn::json
