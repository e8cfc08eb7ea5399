// How the shell answers the page's request for a path: the asset (or the page
// itself for "/" and any path that names no asset), its type, and for HTML
// pages the completed content security policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/shell/assets/interface_assets.hpp"
#include "core/base/result.hpp"

namespace vorn {

struct AssetResponse {
    std::string key;   // the entry that answered
    std::string body;  // uncompressed
    std::string content_type;
    // Set for HTML pages only: the configured policy with the page's hashes.
    std::optional<std::string> content_security_policy;
};

// `path` is the request's path without query or fragment ("/", "",
// "/assets/x.js"); `policy` is the configured policy of the page. Failure
// (status 500 for the shell) is "asset not found: " followed by the path.
Result<AssetResponse, std::string> answer_asset_request(const InterfaceAssets& assets,
                                                        std::string_view path,
                                                        std::string_view policy);

}  // namespace vorn
