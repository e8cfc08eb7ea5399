// Semantic versions (major.minor.patch, optional "-" pre-release and "+" build
// metadata): the program's own version and the versions updates announce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::string build;

    // major.minor.patch[-pre][+build]
    std::string text() const;
};

// Nothing for a text that is not a semantic version (leading zeros, empty
// identifiers and a leading "v" are refused).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: <0, 0, >0. Build metadata does not count.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace vorn
