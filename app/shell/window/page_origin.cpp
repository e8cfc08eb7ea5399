/*
 * Builds the page's address and decides which addresses may be shown, which name a command and who
 * may call one. Both address checks go through parse_local, so page and command addresses follow
 * the same strict form and differ only in their scheme.
 */
#include "app/shell/window/page_origin.hpp"

#include <glib.h>

#include <memory>

#include "app/shell/plugins/glib_handles.hpp"
#include "core/base/ascii.hpp"

namespace vorn {

namespace {

// The parsed address when it is `scheme`://localhost with no user part or
// port; nothing otherwise.
GUriPtr parse_local(std::string_view uri, std::string_view scheme) {
    const std::string text(uri);
    // The parser reads up to the first null character, so anything behind one would go unchecked.
    if (text.find('\0') != std::string::npos) {
        return nullptr;
    }
    // The parts stay percent-encoded, so an encoded "/" cannot be taken for a path separator
    // later.
    GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) {
        return nullptr;
    }
    const char* host = g_uri_get_host(parsed.get());
    // The scheme may be in any case, but the host has to match exactly; a port of -1 means none
    // was given.
    if (ascii::to_lower(g_uri_get_scheme(parsed.get())) != scheme || host == nullptr ||
        std::string_view(host) != "localhost" || g_uri_get_userinfo(parsed.get()) != nullptr ||
        g_uri_get_port(parsed.get()) != -1) {
        return nullptr;
    }
    return parsed;
}

}  // namespace

std::string page_address(std::string_view start_page) {
    return std::string(kPageOrigin) + "/" + std::string(start_page);
}

bool page_address_allowed(std::string_view uri) {
    return parse_local(uri, kPageScheme) != nullptr;
}

std::optional<std::string> command_name_from_address(std::string_view uri) {
    GUriPtr parsed = parse_local(uri, kCommandScheme);
    if (!parsed) {
        return std::nullopt;
    }
    std::string_view path = g_uri_get_path(parsed.get());
    // An empty path or a bare "/" holds no name.
    if (path.size() < 2 || path[0] != '/' || g_uri_get_query(parsed.get()) != nullptr) {
        return std::nullopt;
    }
    path.remove_prefix(1);
    // A name is one path segment; a "/" inside it arrives encoded.
    if (path.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string encoded(path);
    GCharPtr decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
    // Malformed escapes and an encoded null character, as in "a%00b", give no string.
    if (!decoded) {
        return std::nullopt;
    }
    std::string name(decoded.get());
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

bool command_caller_allowed(std::optional<std::string_view> origin_header, bool from_main_view,
                            std::string_view view_address) {
    return from_main_view && origin_header && *origin_header == kPageOrigin &&
           page_address_allowed(view_address);
}

}  // namespace vorn
