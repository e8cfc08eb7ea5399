// The check and normalisation a proxy record passes before it is saved and
// again before every connection through it.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/net/settings/proxy_settings.hpp"

namespace vorn {

enum class ProxySettingsError {
    Address,   // no usable host or port
    Username,  // too long, a control character, or a colon for HTTP
};

// The sentence shown for a refused record.
std::string_view describe(ProxySettingsError error);

// Trims host and username, takes an IPv6 host out of its brackets, fills the
// Tor defaults, and refuses what cannot name a proxy. Kind none always gives
// the default record.
Result<ProxySettings, ProxySettingsError> validate_proxy_settings(ProxySettings settings);

// True for a whole IPv6 address without brackets or zone.
bool is_ipv6_address(std::string_view text);

}  // namespace vorn
