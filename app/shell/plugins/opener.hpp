// Opening links in the desktop's default browser. Only web addresses are
// opened: the scheme is taken from the parsed address, never matched as a
// prefix, and the browser is started through GIO, never through a shell.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

// Whether the address is an absolute http or https address with a host.
bool opener_allows(std::string_view url);

// Hands an allowed address to the desktop's default handler; refuses any
// other, opening nothing.
Result<void, std::string> open_url(std::string_view url);

}  // namespace vorn
