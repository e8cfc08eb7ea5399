// Escaping of attribute values and the reading of BOUNCER NETWORK lines.
#include "core/irc/bouncer_attributes.hpp"

#include <cstddef>

#include "core/base/ascii.hpp"
#include "core/irc/names.hpp"
#include "core/irc/tag_escaping.hpp"

namespace vorn {
namespace {

// A netid travels in commands and is a profile key, so it is kept to one
// short protocol word.

std::map<std::string, std::string> parse_attributes(std::string_view text) {
    std::map<std::string, std::string> attributes;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        // Dropping the piece just read is what ends the loop. Without the npos case, end + 1 would
        // wrap to 0 and the last piece would be read forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // ";;" and a closing ";" give an empty piece, which must not become an entry with an empty
        // key. "=v" is not empty and does set the empty key.
        if (piece.empty()) {
            continue;
        }
        // Only the first "=" splits, so "k=a=b" gives k the value "a=b". A piece without one, such
        // as "x", becomes a key with an empty value. Keys are stored as received, without
        // unescaping.
        const auto equals = piece.find('=');
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : unescape_attribute_value(piece.substr(equals + 1));
        // A repeated key keeps its last value.
        attributes.insert_or_assign(std::string(piece.substr(0, equals)), std::move(value));
    }
    return attributes;
}

}  // namespace

void escape_attribute_value(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case ' ':
                out.append("\\s");
                break;
            // The escape for ";" must not itself contain one, because parse_attributes cuts the
            // text at every ";" before it unescapes any value.
            case ';':
                out.append("\\:");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default:
                out.push_back(c);
        }
    }
}

std::string escaped_attribute_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    escape_attribute_value(out, value);
    return out;
}

std::string unescape_attribute_value(std::string_view value) {
    std::string out;
    unescape_tag_value(value, out);
    return out;
}

std::optional<std::string_view> bouncer_request_name(std::string_view word) {
    // The result views one of these literals and not `word`, so it stays valid after the caller's
    // string is gone.
    for (const std::string_view name : {"ADDNETWORK", "CHANGENETWORK", "DELNETWORK"}) {
        if (ascii::equals_ignoring_case(word, name)) {
            return name;
        }
    }
    return std::nullopt;
}

BouncerNetworkLine parse_bouncer_network(std::span<const std::string> params) {
    // The size test comes first so that params[0] and params[1] exist when they are read.
    if (params.size() < 2 || params.size() > 3 ||
        !ascii::equals_ignoring_case(params[0], "NETWORK")) {
        return NoNetworkLine{};
    }
    const std::string& netid = params[1];
    if (netid.size() > kMaxNetidBytes || !is_single_token(netid)) {
        return NoNetworkLine{};
    }
    if (params.size() == 2) {
        return BouncerNetwork{netid, {}};
    }
    // Only a lone "*" means removal; "**" goes on to be read as an attribute key.
    if (params[2] == "*") {
        return RemovedBouncerNetwork{netid};
    }
    return BouncerNetwork{netid, parse_attributes(params[2])};
}

}  // namespace vorn
