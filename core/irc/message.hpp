// One IRC line as a plain value: message tags, source, command, parameters.
//
// The session parses every server line once into a Message and dispatches on
// its command; the formatter is the parser's inverse, so what vorn reads it
// can also write back (tests, the scripted test server). The grammar is the
// one of RFC 1459 with the IRCv3 message-tags extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vorn {

// One message tag. A tag written without "=" has the empty value, as IRCv3
// says "key" and "key=" mean the same.
struct MessageTag {
    std::string key;
    std::string value;  // unescaped

    friend bool operator==(const MessageTag&, const MessageTag&) = default;
};

struct Message {
    std::vector<MessageTag> tags;  // in line order, repeated keys kept
    std::string source;            // without its ":"; empty when the line has none
    std::string command;           // upper case, or three digits for a numeric
    std::vector<std::string> params;

    friend bool operator==(const Message&, const Message&) = default;
};

enum class MessageError {
    EmptyLine,       // nothing but CR LF
    TagsOnly,        // a tag section and nothing after it
    MalformedTags,   // "@" with no tag, or a tag with an empty key
    EmptySource,     // ":" not followed by a source
    MissingCommand,  // a source (or tags and a source) and no command
    InvalidCommand,  // neither letters only nor exactly three digits
    ForbiddenByte,   // NUL, CR or LF inside the line
};

std::string_view to_text(MessageError error);

// Parses one line. A trailing CR LF (any run of CR and LF) is dropped first;
// spaces between the parts may be repeated. NUL, CR and LF have no place in
// an IRC line (RFC 1459) and no way to be written back, so the line is
// refused when any is left.
Result<Message, MessageError> parse_message(std::string_view line);

// The same into an existing message, reusing the storage of the line it held
// before: a reader that parses line after line allocates only when a line
// is larger than the ones before. On failure the message holds no line.
Result<void, MessageError> parse_message_into(std::string_view line, Message& message);

// A message tag as views; the value is unescaped.
struct MessageTagView {
    std::string_view key;
    std::string_view value;
};

// One parsed line without copies: the fields view the line itself, except an
// unescaped tag value or an upper-cased command, which view the view's own
// buffer. Valid while both the line and the view are untouched; reusing one
// view line after line allocates only when a line outgrows the ones before.
// The fields view into the object, so it is neither copied nor moved.
class MessageView {
public:
    MessageView() = default;
    MessageView(const MessageView&) = delete;
    MessageView& operator=(const MessageView&) = delete;

    std::vector<MessageTagView> tags;  // in line order, repeated keys kept
    std::string_view source;           // without its ":"; empty when the line has none
    std::string_view command;          // upper case, or three digits for a numeric
    std::vector<std::string_view> params;

    // The owning copy, as parse_message gives it.
    Message to_message() const;

private:
    friend bool parse_message_view(std::string_view, MessageView&, MessageError&);
    std::string m_buffer;  // unescaped values and the upper-cased command
};

// parse_message without copies: the same lines accepted, the same fields,
// the same errors. On failure the view holds no line.
//
// The form below, false with `error` set on failure, is the parser; the Result form wraps it
// inline: a Result returned from a call is built through memory by g++, and
// reading it back stalled every line of a reader's loop.
bool parse_message_view(std::string_view line, MessageView& view, MessageError& error);

inline Result<void, MessageError> parse_message_view(std::string_view line, MessageView& view) {
    MessageError error{};
    if (!parse_message_view(line, view, error)) {
        return fail(error);
    }
    return {};
}

// Writes the line (without CR LF) that parse_message reads back as `message`.
// Tag values are escaped; the last parameter gets its ":" only when it needs
// one. The other parameters must be non-empty, hold no space and not begin
// with ":", and the command must be one parse_message accepts: a message
// made by parse_message always is.
std::string format_message(const Message& message);

}  // namespace vorn
