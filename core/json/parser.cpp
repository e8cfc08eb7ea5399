// Builds a value tree from Boost.JSON's SAX events.
//
// Boost's own DOM parser keeps only the last value of a repeated key, so vorn
// drives `basic_parser` with a handler of its own that keeps every member in
// document order and lets the readers decide. The handler keeps one frame per
// open array or object; a finished value is attached to the innermost frame.
#include "core/json/parser.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vorn::json {
namespace {

namespace bj = boost::json;

class TreeBuilder {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_array_begin(bj::error_code&) { return open(false); }
    bool on_array_end(std::size_t, bj::error_code&) {
        return attach(Value(std::move(close().array)));
    }
    bool on_object_begin(bj::error_code&) { return open(true); }
    bool on_object_end(std::size_t, bj::error_code&) {
        return attach(Value(std::move(close().object)));
    }

    bool on_string_part(bj::string_view part, std::size_t, bj::error_code&) {
        m_text.append(part.data(), part.size());
        return true;
    }
    bool on_string(bj::string_view part, std::size_t, bj::error_code&) {
        m_text.append(part.data(), part.size());
        return attach(Value(std::exchange(m_text, {})));
    }
    bool on_key_part(bj::string_view part, std::size_t, bj::error_code&) {
        m_text.append(part.data(), part.size());
        return true;
    }
    bool on_key(bj::string_view part, std::size_t, bj::error_code&) {
        m_text.append(part.data(), part.size());
        m_frames.back().key = std::exchange(m_text, {});
        return true;
    }

    bool on_number_part(bj::string_view, bj::error_code&) { return true; }
    bool on_int64(std::int64_t number, bj::string_view, bj::error_code&) {
        return attach(Value(number));
    }
    bool on_uint64(std::uint64_t number, bj::string_view, bj::error_code&) {
        return attach(Value(number));
    }
    bool on_double(double number, bj::string_view, bj::error_code&) {
        return attach(Value(number));
    }
    bool on_bool(bool flag, bj::error_code&) { return attach(Value(flag)); }
    bool on_null(bj::error_code&) { return attach(Value()); }

    // Comments are refused by the parse options; these are never called.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

    Value take_root() { return std::move(m_root); }

private:
    // An open array or object. The containers are kept apart from a Value
    // until they close, so that a deep document moves plain vectors, not
    // variants, whenever the frame stack grows.
    struct Frame {
        bool is_object = false;
        Value::Array array;
        Value::Object object;
        std::string key;  // the key of the member whose value comes next
    };

    bool open(bool is_object) {
        m_frames.emplace_back().is_object = is_object;
        return true;
    }

    Frame close() {
        Frame finished = std::move(m_frames.back());
        m_frames.pop_back();
        return finished;
    }

    bool attach(Value value) {
        if (m_frames.empty()) {
            m_root = std::move(value);
            return true;
        }
        Frame& frame = m_frames.back();
        if (frame.is_object) {
            frame.object.push_back(Member{std::move(frame.key), std::move(value)});
        } else {
            frame.array.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Frame> m_frames;
    std::string m_text;
    Value m_root;
};

bj::parse_options strict_options() {
    bj::parse_options options;
    options.max_depth = kMaxParseDepth;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    options.allow_invalid_utf8 = false;
    return options;
}

}  // namespace

Result<Value, ReadError> parse(std::string_view text) {
    bj::basic_parser<TreeBuilder> parser(strict_options());
    bj::error_code error;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
    if (error) {
        return read_failure("malformed JSON");
    }
    // The parser stops after the value and its trailing white space.
    if (used != text.size() || !parser.done()) {
        return read_failure("text after the JSON value");
    }
    return parser.handler().take_root();
}

}  // namespace vorn::json
