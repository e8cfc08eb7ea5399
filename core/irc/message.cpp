// One walker reads the grammar, left to right in a single pass over each
// part, and hands every field to a sink: the view sink keeps string_views
// into the line, the message sink copies into a Message's reused strings.
// So the view and the owning parse accept the same lines by construction.
// The walkers return plain indices and flags rather than Results: building
// and reading a Result per part cost a tenth of the parse.
#include "core/irc/message.hpp"

#include <cstddef>

#include "core/irc/line_scan.hpp"
#include "core/irc/tag_escaping.hpp"

namespace vorn {
namespace {

using line_scan::find_any;
using line_scan::holds_forbidden_byte;
using line_scan::skip_spaces;

// The tag section from `at`, after its "@": "key[=value]" items separated
// by ";", up to the first space. Returns the index after the section, or
// npos when a key is empty.
template <class Sink>
std::size_t walk_tags(std::string_view line, std::size_t at, Sink& sink) {
    while (true) {
        std::size_t i = find_any<'=', ';', ' '>(line, at);
        if (i == at) {
            return std::string_view::npos;
        }
        const auto key = line.substr(at, i - at);
        std::string_view value;
        bool escaped = false;
        if (i < line.size() && line[i] == '=') {
            const std::size_t value_start = ++i;
            // A backslash never hides a ";": unescaping comes after splitting.
            while ((i = find_any<';', ' ', '\\'>(line, i)) < line.size() && line[i] == '\\') {
                escaped = true;
                ++i;
            }
            value = line.substr(value_start, i - value_start);
        }
        sink.tag(key, value, escaped);
        if (i == line.size() || line[i] == ' ') {
            return i;
        }
        at = i + 1;
    }
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The command word from `at` on: letters only, or exactly three digits.
// Returns the index after it, or npos when it is neither.
template <class Sink>
std::size_t walk_command(std::string_view line, std::size_t at, Sink& sink) {
    const auto end = find_any<' '>(line, at);
    const auto word = line.substr(at, end - at);
    bool letters = !word.empty();
    bool digits = word.size() == 3;
    char lower = 0;
    for (const char c : word) {
        // Setting bit 5 maps an upper-case letter onto its lower case.
        letters &= static_cast<unsigned char>((c | 0x20) - 'a') < 26;
        digits &= is_ascii_digit(c);
        lower |= c;
    }
    if (digits) {
        sink.command(word, false);
    } else if (letters) {
        sink.command(word, (lower & 0x20) != 0);
    } else {
        return std::string_view::npos;
    }
    return end;
}

// Everything after the command: middle parameters separated by runs of
// spaces, then the trailing parameter after the first word that starts
// with ":".
template <class Sink>
void walk_params(std::string_view line, std::size_t at, Sink& sink) {
    at = skip_spaces(line, at);
    while (at < line.size()) {
        if (line[at] == ':') {
            sink.param(line.substr(at + 1));
            return;
        }
        const auto space = find_any<' '>(line, at);
        sink.param(line.substr(at, space - at));
        at = skip_spaces(line, space);
    }
}

// False with `error` set when the line is refused.
template <class Sink>
bool walk_line(std::string_view line, Sink& sink, MessageError& error) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    std::size_t at = skip_spaces(line, 0);
    if (at == line.size()) {
        error = MessageError::EmptyLine;
        return false;
    }
    if (holds_forbidden_byte(line.substr(at))) {
        error = MessageError::ForbiddenByte;
        return false;
    }
    if (line[at] == '@') {
        const auto tags_end = walk_tags(line, at + 1, sink);
        if (tags_end == std::string_view::npos) {
            error = MessageError::MalformedTags;
            return false;
        }
        at = skip_spaces(line, tags_end);
        if (at == line.size()) {
            error = MessageError::TagsOnly;
            return false;
        }
    }
    if (line[at] == ':') {
        const auto space = find_any<' '>(line, at);
        if (space == at + 1) {
            error = MessageError::EmptySource;
            return false;
        }
        sink.source(line.substr(at + 1, space - at - 1));
        at = skip_spaces(line, space);
        if (at == line.size()) {
            error = MessageError::MissingCommand;
            return false;
        }
    }
    const auto command_end = walk_command(line, at, sink);
    if (command_end == std::string_view::npos) {
        error = MessageError::InvalidCommand;
        return false;
    }
    walk_params(line, command_end, sink);
    return true;
}

void append_upper(std::string_view word, std::string& out) {
    for (const char c : word) {
        out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c);
    }
}

// Fields as views. Everything it writes to the buffer is at most as long as
// the line, and the buffer holds that much before the walk, so the views
// into it stay put.
class ViewSink {
public:
    ViewSink(MessageView& view, std::string& buffer) : m_view(view), m_buffer(buffer) {}

    void tag(std::string_view key, std::string_view value, bool escaped) {
        if (escaped) {
            const auto start = m_buffer.size();
            append_unescaped_tag_value(value, m_buffer);
            value = std::string_view(m_buffer).substr(start);
        }
        m_view.tags.push_back({key, value});
    }
    void source(std::string_view source) { m_view.source = source; }
    void command(std::string_view word, bool to_upper) {
        if (!to_upper) {
            m_view.command = word;
            return;
        }
        const auto start = m_buffer.size();
        append_upper(word, m_buffer);
        m_view.command = std::string_view(m_buffer).substr(start);
    }
    void param(std::string_view param) { m_view.params.push_back(param); }

private:
    MessageView& m_view;
    std::string& m_buffer;
};

// The next element of `items` to fill: an earlier line's element when there
// is one, so its strings keep their capacity.
template <class T>
T& next_slot(std::vector<T>& items, std::size_t& used) {
    if (used == items.size()) {
        items.emplace_back();
    }
    return items[used++];
}

// Fields copied into a Message, reusing the strings of the line it held.
class MessageSink {
public:
    explicit MessageSink(Message& message) : m_message(message) {}

    void tag(std::string_view key, std::string_view value, bool escaped) {
        auto& tag = next_slot(m_message.tags, m_tags);
        tag.key.assign(key);
        if (escaped) {
            unescape_tag_value(value, tag.value);
        } else {
            tag.value.assign(value);
        }
    }
    void source(std::string_view source) { m_message.source.assign(source); }
    void command(std::string_view word, bool to_upper) {
        m_message.command.clear();
        if (to_upper) {
            append_upper(word, m_message.command);
        } else {
            m_message.command.assign(word);
        }
    }
    void param(std::string_view param) { next_slot(m_message.params, m_params).assign(param); }

    // Drops what an earlier, longer line left.
    void finish() {
        m_message.tags.resize(m_tags);
        m_message.params.resize(m_params);
    }

private:
    Message& m_message;
    std::size_t m_tags = 0;
    std::size_t m_params = 0;
};

bool needs_trailing_colon(std::string_view param) {
    return param.empty() || param.front() == ':' || param.find(' ') != std::string_view::npos;
}

}  // namespace

std::string_view to_text(MessageError error) {
    switch (error) {
        case MessageError::EmptyLine:
            return "empty line";
        case MessageError::TagsOnly:
            return "message tags without a command";
        case MessageError::MalformedTags:
            return "malformed message tags";
        case MessageError::EmptySource:
            return "empty message source";
        case MessageError::MissingCommand:
            return "missing command";
        case MessageError::InvalidCommand:
            return "invalid command";
        case MessageError::ForbiddenByte:
            break;
    }
    return "NUL, CR or LF inside the line";
}

Result<Message, MessageError> parse_message(std::string_view line) {
    Message message;
    if (auto parsed = parse_message_into(line, message); !parsed) {
        return fail(parsed.error());
    }
    return message;
}

Result<void, MessageError> parse_message_into(std::string_view line, Message& message) {
    message.source.clear();
    MessageSink sink(message);
    MessageError error{};
    if (!walk_line(line, sink, error)) {
        message.tags.clear();
        message.source.clear();
        message.command.clear();
        message.params.clear();
        return fail(error);
    }
    sink.finish();
    return {};
}

bool parse_message_view(std::string_view line, MessageView& view, MessageError& error) {
    view.tags.clear();
    view.source = {};
    view.command = {};
    view.params.clear();
    view.m_buffer.clear();
    if (view.m_buffer.capacity() < line.size()) {
        view.m_buffer.reserve(line.size());
    }
    ViewSink sink(view, view.m_buffer);
    if (!walk_line(line, sink, error)) {
        view.tags.clear();
        view.source = {};
        view.command = {};
        view.params.clear();
        return false;
    }
    return true;
}

Message MessageView::to_message() const {
    Message message;
    message.tags.reserve(tags.size());
    for (const auto& tag : tags) {
        message.tags.push_back({std::string(tag.key), std::string(tag.value)});
    }
    message.source.assign(source);
    message.command.assign(command);
    message.params.assign(params.begin(), params.end());
    return message;
}

std::string format_message(const Message& message) {
    std::string line;
    if (!message.tags.empty()) {
        line.push_back('@');
        for (const auto& tag : message.tags) {
            if (line.size() > 1) {
                line.push_back(';');
            }
            line += tag.key;
            if (!tag.value.empty()) {
                line.push_back('=');
                escape_tag_value(tag.value, line);
            }
        }
        line.push_back(' ');
    }
    if (!message.source.empty()) {
        line.push_back(':');
        line += message.source;
        line.push_back(' ');
    }
    line += message.command;
    for (std::size_t i = 0; i < message.params.size(); ++i) {
        line.push_back(' ');
        if (i + 1 == message.params.size() && needs_trailing_colon(message.params[i])) {
            line.push_back(':');
        }
        line += message.params[i];
    }
    return line;
}

}  // namespace vorn
