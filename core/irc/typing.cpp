// CLIENTTAGDENY is a comma-separated list: either the tags refused, or "*"
// (refuse all) followed by "-tag" exceptions.
#include "core/irc/typing.hpp"

namespace vorn {

std::optional<Typing> parse_typing(std::string_view value) {
    if (value == "active") {
        return Typing::Active;
    }
    if (value == "paused") {
        return Typing::Paused;
    }
    if (value == "done") {
        return Typing::Done;
    }
    return std::nullopt;
}

bool client_tag_denied(std::string_view deny_list, std::string_view tag) {
    const bool deny_all = !deny_list.empty() && deny_list.front() == '*';
    std::string_view rest = deny_list;
    bool first = true;
    while (true) {
        const auto comma = rest.find(',');
        const auto item = rest.substr(0, comma);
        if (deny_all) {
            // The leading "*" item itself is no exception.
            if (!first && item.size() == tag.size() + 1 && item.front() == '-' &&
                item.substr(1) == tag) {
                return false;
            }
        } else if (item == tag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return deny_all;
        }
        rest.remove_prefix(comma + 1);
        first = false;
    }
}

}  // namespace vorn
