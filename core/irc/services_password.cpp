#include "core/irc/services_password.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "core/base/ascii.hpp"

namespace vorn {
namespace {

// Where the password starts among the arguments, and whether the words after
// it stay (REGISTER's e-mail address).
struct PasswordPlace {
    std::string_view command;
    std::size_t index_when_alone;  // with one argument
    std::size_t index_with_more;   // with two or more
    bool rest_stays;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::array<PasswordPlace, 5> kPlaces = {{
    {"IDENTIFY", 0, 1, false},
    {"REGISTER", 0, 0, true},
    {"GHOST", kNone, 1, false},
    {"RECOVER", kNone, 1, false},
    {"REGAIN", kNone, 1, false},
}};

struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
};

std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        words.push_back(Word{start, end});
        at = end;
    }
    return words;
}

}  // namespace

std::optional<std::string> mask_services_password(std::string_view target, std::string_view text) {
    if (!ascii::equals_ignoring_case(target, "NickServ")) {
        return std::nullopt;
    }
    const std::vector<Word> words = words_of(text);
    if (words.size() < 2) {
        return std::nullopt;
    }
    const std::string_view command = text.substr(words[0].start, words[0].end - words[0].start);
    for (const PasswordPlace& place : kPlaces) {
        if (!ascii::equals_ignoring_case(command, place.command)) {
            continue;
        }
        const std::size_t arguments = words.size() - 1;
        const std::size_t index = arguments == 1 ? place.index_when_alone : place.index_with_more;
        if (index == kNone) {
            return std::nullopt;
        }
        const Word& password = words[1 + index];
        const std::size_t end = place.rest_stays ? password.end : text.size();
        std::string masked(text.substr(0, password.start));
        masked += kMaskedPassword;
        masked += text.substr(end);
        return masked;
    }
    return std::nullopt;
}

}  // namespace vorn
