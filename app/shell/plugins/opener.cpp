/*
 * Decides whether an address may be opened and passes allowed ones to the desktop's default
 * handler. open_url() asks opener_allows() first, so a refused address never reaches GIO.
 */
#include "app/shell/plugins/opener.hpp"

#include <gio/gio.h>

#include "app/shell/plugins/glib_handles.hpp"
#include "core/base/ascii.hpp"

namespace vorn {

bool opener_allows(std::string_view url) {
    const std::string text(url);
    // c_str() would end at an embedded null byte, and only the part before it would be judged.
    if (text.size() != url.size() || text.find('\0') != std::string::npos) {
        return false;
    }
    GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) {
        return false;
    }
    const std::string scheme = ascii::to_lower(g_uri_get_scheme(parsed.get()));
    const char* host = g_uri_get_host(parsed.get());
    return (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
}

Result<void, std::string> open_url(std::string_view url) {
    if (!opener_allows(url)) {
        return fail(std::string("Command plugin:opener|open_url not allowed by scope"));
    }
    const std::string text(url);
    GErrorHolder error;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out())) {
        return fail(error.message());
    }
    return {};
}

}  // namespace vorn
