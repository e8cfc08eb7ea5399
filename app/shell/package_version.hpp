// The application's package version: what the shell reports as its version,
// what updates compare against, and what `about` tells the interface.
#pragma once

#include <string_view>

namespace vorn {

inline constexpr std::string_view kPackageVersion = "2.0.0";

}  // namespace vorn
