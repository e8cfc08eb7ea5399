// Where the window's page comes from: the shell asks for a request path and
// gets the bytes, their type and, for HTML pages, the content security
// policy to send with them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

struct PageResponse {
    std::string body;
    std::string content_type;
    std::optional<std::string> content_security_policy;
};

class PageSource {
public:
    virtual ~PageSource() = default;
    // `path` is the request's path without query or fragment; `policy` the
    // page's configured content security policy, which HTML pages carry
    // (completed with their hashes where the source knows them). Failure:
    // the text of a server error.
    virtual Result<PageResponse, std::string> answer(std::string_view path,
                                                     std::string_view policy) const = 0;
};

}  // namespace vorn
