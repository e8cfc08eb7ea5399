// Golden texts: a test compares what it wrote with the expected text and,
// when VORN_GOLDEN_DIR is set, also leaves the written text there as
// <name>.json, so that a second program can check every one of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vorn::test {

inline void expect_golden(std::string_view name, const std::string& written,
                          std::string_view expected) {
    EXPECT_EQ(written, expected) << name;
    const char* folder = std::getenv("VORN_GOLDEN_DIR");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    const std::filesystem::path dir(folder);
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / (std::string(name) + ".json"), std::ios::binary | std::ios::trunc);
    out << written;
    ASSERT_TRUE(out.good()) << name;
}

}  // namespace vorn::test
