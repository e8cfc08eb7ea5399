// A private temporary folder under $TMPDIR (or /tmp), removed with everything
// in it when the test is done. Header-only, so unit tests, integration tests
// and header-only helpers share it without linking the integration support.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/base/fatal_error.hpp"

namespace vorn::test {

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vorn-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw FatalError("cannot make a temporary folder in " + pattern);
        }
        m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace vorn::test
