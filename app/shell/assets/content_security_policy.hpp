// Completing a page's content security policy with the hashes of the scripts
// and styles it may run, as the shell sends it with every HTML page.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/shell/assets/interface_assets.hpp"

namespace vorn {

// Adds the script hashes to script-src and the style hashes to style-src,
// each directive created when missing and given "'self'" when it lacks it; a
// directive with no hash of its kind stays as configured. Directives keep
// their configured order, new ones come last; the result joins them with
// "; ".
std::string complete_content_security_policy(std::string_view policy,
                                             std::span<const SecurityHash> hashes);

}  // namespace vorn
