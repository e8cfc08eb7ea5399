// The name a TLS connection checks the server's certificate against: the
// configured host, taken as an IP address literal when it is one, else as a
// DNS name. A host that is neither cannot be connected to securely.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

struct ServerName {
    std::string text;  // a DNS name without a trailing dot, or an address
    bool is_address = false;

    friend bool operator==(const ServerName&, const ServerName&) = default;
};

struct InvalidServerName {
    static constexpr std::string_view kText = "invalid dns name";
    std::string_view text() const { return kText; }
    friend bool operator==(const InvalidServerName&, const InvalidServerName&) = default;
};

Result<ServerName, InvalidServerName> make_server_name(std::string_view host);

}  // namespace vorn
