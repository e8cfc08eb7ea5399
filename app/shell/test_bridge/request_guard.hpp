// The checks every request to the browser test bridge passes before anything
// else reads it: the per-run token, the Host (a page on another name that
// resolves to 127.0.0.1 must not reach the bridge) and the Origin (no other
// site's page may call in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

// 32 random bytes as 64 lower-case hex digits.
Result<std::string> make_bridge_token();

// Compares in time independent of where the texts differ.
bool token_matches(std::string_view given, std::string_view token);

// Exactly "127.0.0.1:<port>", the address the bridge announces.
bool host_allowed(std::string_view host, std::uint16_t port);

// No Origin (a navigation) or exactly "http://127.0.0.1:<port>".
bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port);

// A request target split into its path and query, without the fragment.
struct RequestTarget {
    std::string_view path;
    std::string_view query;
};
RequestTarget split_target(std::string_view target);

// %XX escapes decoded; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The value of the first `name` parameter of a query ("a=1&token=x"), decoded
// ("+" stays as it is).
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

}  // namespace vorn
