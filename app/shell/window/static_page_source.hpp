// Pages held in memory: a fixed set of files, "/" and every unknown path
// answered with the start page, HTML sent with the configured policy.
#pragma once

#include <map>
#include <string>

#include "app/shell/window/page_source.hpp"

namespace vorn {

class StaticPageSource : public PageSource {
public:
    struct File {
        std::string body;
        std::string content_type;
    };

    // `files` keyed by path ("/index.html").
    explicit StaticPageSource(std::map<std::string, File, std::less<>> files)
        : m_files(std::move(files)) {}

    Result<PageResponse, std::string> answer(std::string_view path,
                                             std::string_view policy) const override {
        auto found = m_files.find(path);
        if (found == m_files.end()) {
            found = m_files.find(std::string_view("/index.html"));
        }
        if (found == m_files.end()) {
            return fail("asset not found: " + std::string(path));
        }
        PageResponse response{found->second.body, found->second.content_type, std::nullopt};
        if (!policy.empty() && response.content_type.rfind("text/html", 0) == 0) {
            response.content_security_policy = std::string(policy);
        }
        return response;
    }

private:
    std::map<std::string, File, std::less<>> m_files;
};

}  // namespace vorn
