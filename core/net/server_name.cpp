// DNS names follow the host name rules (letters, digits, hyphens and, as
// found in the wild, underscores; labels of 1 to 63 characters not starting
// or ending with a hyphen; 253 characters in all); addresses are whatever
// Asio reads as IPv4 or IPv6.
#include "core/net/server_name.hpp"

#include <boost/asio/ip/address.hpp>

namespace vorn {
namespace {

bool is_label_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool is_dns_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (char c : label) {
        if (!is_label_character(c)) {
            return false;
        }
    }
    return true;
}

bool is_dns_name(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    while (true) {
        const auto dot = name.find('.');
        if (!is_dns_label(name.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(dot + 1);
    }
}

}  // namespace

Result<ServerName, InvalidServerName> make_server_name(std::string_view host) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(host), error);
    if (!error) {
        return ServerName{address.to_string(), true};
    }
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (!is_dns_name(host)) {
        return fail(InvalidServerName{});
    }
    return ServerName{std::string(host), false};
}

}  // namespace vorn
