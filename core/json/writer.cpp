// Token separation and string escaping of the compact writer.
//
// Escapes follow the shortest common form: the quote, the backslash and the
// control characters below U+0020 (with the short forms \b \f \n \r \t where
// JSON has them, otherwise \u00xx); everything else is written as it is.
#include "core/json/writer.hpp"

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

void Writer::integer(std::int64_t number) {
    separate();
    m_out += std::to_string(number);
    m_comma_due = true;
}

void Writer::unsigned_integer(std::uint64_t number) {
    separate();
    m_out += std::to_string(number);
    m_comma_due = true;
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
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
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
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
