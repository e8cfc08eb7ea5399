// The addresses of the window: the page lives on vorn's own scheme
// (vorn://localhost/...), commands go to ipc://localhost/<command>. Only the
// page's own origin may call a command, and the view never leaves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kPageScheme = "vorn";
inline constexpr std::string_view kPageOrigin = "vorn://localhost";
inline constexpr std::string_view kCommandScheme = "ipc";
inline constexpr std::string_view kCommandOrigin = "ipc://localhost";

// The start address of a page file ("index.html").
std::string page_address(std::string_view start_page);

// Whether the view may show `uri`: an address on the page's own origin.
bool page_address_allowed(std::string_view uri);

// The command a request to `uri` names (ipc://localhost/<percent-encoded
// name>), or nothing for any other address.
std::optional<std::string> command_name_from_address(std::string_view uri);

// Whether a command request may run: it comes from the page's origin (its
// Origin header), from the main window's view, while that view shows a page
// of its own origin.
bool command_caller_allowed(std::optional<std::string_view> origin_header, bool from_main_view,
                            std::string_view view_address);

}  // namespace vorn
