// The line parser walks the text once, left to right, with string_views and
// copies each field straight into the result: the only allocations are the
// result's own, and parsing into a Message used before reuses its storage.
#include "core/irc/message.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/irc/tag_escaping.hpp"

namespace vorn {
namespace {

// Drops the first `count` characters and then any spaces after them.
std::string_view skip_then_spaces(std::string_view text, std::size_t count) {
    text.remove_prefix(count);
    const auto start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The next element of `items` to fill: an earlier line's element when there
// is one, so its strings keep their capacity.
template <class T>
T& next_slot(std::vector<T>& items, std::size_t& used) {
    if (used == items.size()) {
        items.emplace_back();
    }
    return items[used++];
}

// The tag section without its "@", up to the first space.
Result<void, MessageError> parse_tags(std::string_view section, std::vector<MessageTag>& tags) {
    std::size_t used = 0;
    while (true) {
        const auto end = section.find(';');
        const auto item = section.substr(0, end);
        const auto equals = item.find('=');
        const auto key = item.substr(0, equals);
        if (key.empty()) {
            return fail(MessageError::MalformedTags);
        }
        auto& tag = next_slot(tags, used);
        tag.key.assign(key);
        if (equals == std::string_view::npos) {
            tag.value.clear();
        } else {
            unescape_tag_value(item.substr(equals + 1), tag.value);
        }
        if (end == std::string_view::npos) {
            tags.resize(used);
            return {};
        }
        section.remove_prefix(end + 1);
    }
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

Result<void, MessageError> parse_command(std::string_view word, std::string& command) {
    if (word.size() == 3 && std::all_of(word.begin(), word.end(), is_ascii_digit)) {
        command.assign(word);
        return {};
    }
    if (word.empty() || !std::all_of(word.begin(), word.end(), is_ascii_letter)) {
        return fail(MessageError::InvalidCommand);
    }
    command.resize(word.size());
    std::transform(word.begin(), word.end(), command.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
    });
    return {};
}

// Everything after the command: middle parameters separated by runs of
// spaces, then the trailing parameter after the first word that starts
// with ":".
void parse_params(std::string_view rest, std::vector<std::string>& params) {
    std::size_t used = 0;
    while (!rest.empty()) {
        if (rest.front() == ':') {
            next_slot(params, used).assign(rest.substr(1));
            break;
        }
        const auto space = rest.find(' ');
        next_slot(params, used).assign(rest.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        rest = skip_then_spaces(rest, space + 1);
    }
    params.resize(used);
}

// Eight bytes at a time: this runs over every byte of every line, and a
// byte loop was a fifth of the parser's time.
bool holds_forbidden_byte(std::string_view line) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Non-zero exactly when some byte of `word` is zero.
    const auto has_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + i, 8);
        if (has_zero(word) | has_zero(word ^ (kOnes * '\r')) | has_zero(word ^ (kOnes * '\n'))) {
            return true;
        }
    }
    for (; i < line.size(); ++i) {
        if (line[i] == '\0' || line[i] == '\r' || line[i] == '\n') {
            return true;
        }
    }
    return false;
}

bool needs_trailing_colon(std::string_view param) {
    return param.empty() || param.front() == ':' || param.find(' ') != std::string_view::npos;
}

Result<void, MessageError> parse_fields(std::string_view line, Message& message) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    line = skip_then_spaces(line, 0);
    if (line.empty()) {
        return fail(MessageError::EmptyLine);
    }
    if (holds_forbidden_byte(line)) {
        return fail(MessageError::ForbiddenByte);
    }
    if (line.front() == '@') {
        const auto space = line.find(' ');
        if (auto tags = parse_tags(line.substr(1, space - 1), message.tags); !tags) {
            return tags;
        }
        line = space == std::string_view::npos ? std::string_view{} : skip_then_spaces(line, space);
        if (line.empty()) {
            return fail(MessageError::TagsOnly);
        }
    } else {
        message.tags.clear();
    }
    message.source.clear();
    if (line.front() == ':') {
        const auto space = line.find(' ');
        const auto source = line.substr(1, space - 1);
        if (source.empty()) {
            return fail(MessageError::EmptySource);
        }
        message.source.assign(source);
        line = space == std::string_view::npos ? std::string_view{} : skip_then_spaces(line, space);
        if (line.empty()) {
            return fail(MessageError::MissingCommand);
        }
    }
    const auto space = line.find(' ');
    if (auto command = parse_command(line.substr(0, space), message.command); !command) {
        return command;
    }
    parse_params(
        space == std::string_view::npos ? std::string_view{} : skip_then_spaces(line, space),
        message.params);
    return {};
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
    auto parsed = parse_fields(line, message);
    if (!parsed) {
        message.tags.clear();
        message.source.clear();
        message.command.clear();
        message.params.clear();
    }
    return parsed;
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
