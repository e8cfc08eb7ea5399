// Tag values are mostly plain, so unescaping copies the run before the first
// backslash in one go and only walks the rest.
#include "core/irc/tag_escaping.hpp"

namespace vorn {

// `raw` must not view `out` itself, because `out` is emptied before `raw` is read.
void unescape_tag_value(std::string_view raw, std::string& out) {
    out.clear();
    append_unescaped_tag_value(raw, out);
}

void append_unescaped_tag_value(std::string_view raw, std::string& out) {
    auto escape = raw.find('\\');
    if (escape == std::string_view::npos) {
        out.append(raw);
        return;
    }
    out.append(raw.substr(0, escape));
    // Starts on the backslash itself, so the first escape takes the same path as later ones.
    for (std::size_t i = escape; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // Steps onto the escaped character; the end check must come before raw[i] is read, and it
        // is what drops a lone trailing backslash.
        if (++i == raw.size()) {
            break;
        }
        switch (raw[i]) {
            case ':':
                out.push_back(';');
                break;
            case 's':
                out.push_back(' ');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'n':
                out.push_back('\n');
                break;
            // Covers the escaped backslash too: two backslashes give one, and "\b" gives "b".
            default:
                out.push_back(raw[i]);
                break;
        }
    }
}

// Adds to whatever `out` already holds, unlike unescape_tag_value, so a caller can build a longer
// line in place. "a; b" is appended as "a\:\sb".
void escape_tag_value(std::string_view value, std::string& out) {
    for (const char c : value) {
        switch (c) {
            case ';':
                out += "\\:";
                break;
            case ' ':
                out += "\\s";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out.push_back(c);
                break;
        }
    }
}

}  // namespace vorn
