/*
 * Turns version text into a SemanticVersion, writes it back and ranks two versions. Parsing cuts
 * the text from the right, build metadata first, then the pre-release, and leaves a core that must
 * be three dot-separated numbers. The first part that breaks a rule makes the whole parse return
 * nothing. Comparison goes from major to patch and looks at pre-release identifiers only when all
 * three are equal.
 */
#include "app/shell/plugins/semantic_version.hpp"

#include <charconv>

namespace vorn {

namespace {

bool is_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A lone 0 is accepted, but no other leading zero. Digits alone do not guarantee a value:
// 18446744073709551616 is one past the 64-bit maximum, so from_chars reports an error and the part
// is refused.
std::optional<std::uint64_t> numeric_part(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool valid_identifier(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Yields one more part than there are dots, so an empty text gives one empty part and "a..b" gives
// "a", "" and "b"; the validity checks then refuse the empty ones. The views point into the
// caller's text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) {
        out += i == 0 ? "-" : ".";
        out += pre_release[i];
    }
    if (!build.empty()) {
        out += "+" + build;
    }
    return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The build part must go first because it may contain hyphens: in "1.0.0+a-b", searching for
    // the dash first would take "b" for a pre-release.
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        for (std::string_view part : split_dots(build)) {
            if (!valid_identifier(part)) {
                return std::nullopt;
            }
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to an identifier, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view part : split_dots(text.substr(dash + 1))) {
            if (!valid_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = numeric_part(core[0]);
    const auto minor = numeric_part(core[1]);
    const auto patch = numeric_part(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = three_way(a.major, b.major)) {
        return c;
    }
    if (int c = three_way(a.minor, b.minor)) {
        return c;
    }
    if (int c = three_way(a.patch, b.patch)) {
        return c;
    }
    // A version with a pre-release ranks below the same version without one.
    if (a.pre_release.empty() && b.pre_release.empty()) {
        return 0;
    }
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return a.pre_release.empty() ? 1 : -1;
    }
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool x_numeric = is_digits(x);
        const bool y_numeric = is_digits(y);
        // Numeric identifiers stay text, so they have no upper limit: "2" against "11" is decided
        // by length, 1 < 2, and equal lengths compare digit by digit.
        if (x_numeric && y_numeric) {
            // Numbers without leading zeros: the longer is the larger.
            if (int c = three_way(x.size(), y.size())) {
                return c;
            }
            if (int c = x.compare(y)) {
                return c < 0 ? -1 : 1;
            }
        } else if (x_numeric != y_numeric) {
            // A numeric identifier ranks below one that is not, so alpha.1 comes before
            // alpha.beta.
            return x_numeric ? -1 : 1;
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the longer list ranks higher: alpha is below alpha.1.
    return three_way(a.pre_release.size(), b.pre_release.size());
}

}  // namespace vorn
