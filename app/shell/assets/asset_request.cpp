/*
 * Turns a request path into an asset by trying up to four keys in a fixed order and answering with
 * the first one in the table. The body is decompressed for the request, and a key ending in
 * ".html" also gets its policy completed with the hashes listed for that key.
 */
#include "app/shell/assets/asset_request.hpp"

#include "app/shell/assets/content_security_policy.hpp"

namespace vorn {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Result<AssetResponse, std::string> answer_asset_request(const InterfaceAssets& assets,
                                                        std::string_view path,
                                                        std::string_view policy) {
    std::string relative(path.substr(path.starts_with('/') ? 1 : 0));
    if (relative.empty()) {
        relative = "index.html";
    }
    // The page is a single-page interface: a path that names no file gets
    // the page itself, so the last candidate always exists.
    const std::string candidates[] = {"/" + relative, "/" + relative + ".html",
                                      "/" + relative + "/index.html", "/index.html"};
    // For "/about" the keys are "/about", "/about.html", "/about/index.html" and finally
    // "/index.html".
    for (const std::string& key : candidates) {
        const AssetEntry* entry = assets.find(key);
        if (entry == nullptr) {
            continue;
        }
        std::optional<std::string> body = assets.lookup_asset(key);
        // An entry that exists but does not decode ends the search with a failure; the later
        // candidates are not tried in its place.
        if (!body) {
            break;
        }
        AssetResponse response{key, std::move(*body), std::string(entry->content_type),
                               std::nullopt};
        if (ends_with(key, ".html")) {
            std::vector<SecurityHash> hashes = assets.security_hashes_for(key);
            response.content_security_policy = complete_content_security_policy(policy, hashes);
        }
        return response;
    }
    return fail("asset not found: " + relative);
}

}  // namespace vorn
