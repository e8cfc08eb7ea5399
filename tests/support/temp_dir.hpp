// A private temporary folder that is removed with everything in it when the
// test is done, and the small file helpers the test support needs with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `text` to `path`, replacing it. Throws FatalError on failure.
void write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vorn::test
