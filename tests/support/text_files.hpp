// Whole-file reads and writes for the test support.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::test {

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `text` to `path`, replacing it. Throws FatalError on failure.
void write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vorn::test
