// What the benches that fill a profile share: a scratch folder for its file,
// and numbered names for the rows they write.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::bench {

// A new folder under $TMPDIR (or /tmp); the bench removes it.
inline std::filesystem::path make_temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vorn-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

// Appends rather than concatenating a literal with a temporary: g++ 12 at -O3
// warns falsely (-Wrestrict) about the latter.
inline std::string numbered(std::string_view prefix, std::int64_t number,
                            std::string_view suffix = {}) {
    std::string text(prefix);
    text += std::to_string(number);
    text += suffix;
    return text;
}

}  // namespace vorn::bench
