// The window's pages from the interface files built into the program.
#pragma once

#include "app/shell/assets/asset_request.hpp"
#include "app/shell/assets/interface_assets.hpp"
#include "app/shell/window/page_source.hpp"

namespace vorn {

class EmbeddedPageSource : public PageSource {
public:
    // Only a reference is kept, so an InterfaceAssets passed here must outlive this object; a
    // temporary would leave it dangling.
    explicit EmbeddedPageSource(const InterfaceAssets& assets = embedded_interface_assets())
        : m_assets(assets) {}

    Result<PageResponse, std::string> answer(std::string_view path,
                                             std::string_view policy) const override {
        // A failed lookup passes its error text on unchanged. On success the body and both header
        // values are moved out of `found`, which is not used again.
        auto found = answer_asset_request(m_assets, path, policy);
        if (!found) {
            return fail(std::move(found).error());
        }
        return PageResponse{std::move(found->body), std::move(found->content_type),
                            std::move(found->content_security_policy)};
    }

private:
    const InterfaceAssets& m_assets;
};

}  // namespace vorn
