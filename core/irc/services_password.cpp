/*
 * Replaces the password in a message to a services nickname, working on a copy and leaving the
 * caller's text alone. The target is cut to its service name and checked against the table, then
 * each line is split into words, and the first row matching service and command tells which
 * argument holds the password. Lines are joined again with their newlines, and a text in which
 * nothing was masked gives nullopt. For a stored local echo the arrow, target and separator are
 * taken off first, the rest goes through the same masking, and the line is built anew.
 */
#include "core/irc/services_password.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/base/ascii.hpp"

namespace vorn {
namespace {

// Where the password starts among the arguments (the words after the command
// and its subcommand), and whether the words after it stay (REGISTER's e-mail
// address).
struct PasswordPlace {
    std::string_view service;
    std::string_view command;
    std::string_view subcommand;   // a word that must follow the command, or none
    // Both indexes count from 0 at the first argument, after the subcommand if there is one. kNone
    // means that this number of arguments holds no password.
    std::size_t index_when_alone;  // with one argument
    std::size_t index_with_more;   // with two or more
    bool rest_stays;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first row with the service and command decides, so a second row for the same pair would not
// be reached.
constexpr std::array<PasswordPlace, 12> kPlaces = {{
    {"NickServ", "IDENTIFY", {}, 0, 1, false},
    {"NickServ", "ID", {}, 0, 1, false},
    {"NickServ", "REGISTER", {}, 0, 0, true},
    {"NickServ", "GHOST", {}, kNone, 1, false},
    {"NickServ", "RECOVER", {}, kNone, 1, false},
    {"NickServ", "REGAIN", {}, kNone, 1, false},
    {"NickServ", "RELEASE", {}, kNone, 1, false},
    {"NickServ", "GROUP", {}, kNone, 1, false},
    {"NickServ", "DROP", {}, 0, 1, false},
    {"NickServ", "SET", "PASSWORD", 0, 0, false},
    {"ChanServ", "IDENTIFY", {}, kNone, 1, false},
    // The services that take IDENTIFY #channel know ID as the same command.
    {"ChanServ", "ID", {}, kNone, 1, false},
}};

constexpr std::string_view kBlanks = " \t";

// Shown as the sender of what the user sent; U+2192 and a space.
constexpr std::string_view kEchoArrow = "\u2192 ";
constexpr std::string_view kEchoSeparator = ": ";

struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Gives offsets instead of text, so that the masked line can copy the original blanks unchanged.
// Leading, repeated and trailing blanks produce no empty words.
std::vector<Word> words_of(std::string_view line) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(kBlanks, at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find_first_of(kBlanks, start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        words.push_back(Word{start, end});
        at = end;
    }
    return words;
}

std::string_view text_of(std::string_view line, const Word& word) {
    return line.substr(word.start, word.end - word.start);
}

// The service a target names: the nickname before any "@host".
std::string_view service_of(std::string_view target) {
    // Without an "@" find gives npos, and substr then returns the whole target.
    return target.substr(0, target.find('@'));
}

bool is_service(std::string_view service) {
    for (const PasswordPlace& place : kPlaces) {
        if (ascii::equals_ignoring_case(service, place.service)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> mask_line(std::string_view service, std::string_view line) {
    const std::vector<Word> words = words_of(line);
    // A password needs at least a command and one argument; this also makes words[0] and words[1]
    // below valid.
    if (words.size() < 2) {
        return std::nullopt;
    }
    for (const PasswordPlace& place : kPlaces) {
        if (!ascii::equals_ignoring_case(service, place.service) ||
            !ascii::equals_ignoring_case(text_of(line, words[0]), place.command)) {
            continue;
        }
        std::size_t first = 1;
        if (!place.subcommand.empty()) {
            if (!ascii::equals_ignoring_case(text_of(line, words[1]), place.subcommand)) {
                return std::nullopt;
            }
            first = 2;
        }
        const std::size_t arguments = words.size() - first;
        if (arguments == 0) {
            return std::nullopt;
        }
        // For "IDENTIFY alice hunter2" there are two arguments, so index 1 picks the third word;
        // for "IDENTIFY hunter2" index 0 picks the second.
        const std::size_t index = arguments == 1 ? place.index_when_alone : place.index_with_more;
        if (index == kNone) {
            return std::nullopt;
        }
        const Word& password = words[first + index];
        const std::size_t end = place.rest_stays ? password.end : line.size();
        std::string masked(line.substr(0, password.start));
        masked += kMaskedPassword;
        masked += line.substr(end);
        return masked;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> mask_services_password(std::string_view target, std::string_view text) {
    const std::string_view service = service_of(target);
    if (!is_service(service)) {
        return std::nullopt;
    }
    std::string saved;
    bool masked_any = false;
    std::size_t at = 0;
    for (;;) {
        // With no newline left find gives npos, which min turns into the text's size, so the last
        // line is handled like the others. A text ending in a newline yields one more empty line,
        // which keeps that newline in the result.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (auto masked = mask_line(service, line)) {
            saved += *masked;
            masked_any = true;
        } else {
            // Lines without a password are copied too, since the result replaces the whole text
            // once another line is masked.
            saved += line;
        }
        if (end == text.size()) {
            break;
        }
        saved += '\n';
        at = end + 1;
    }
    if (!masked_any) {
        return std::nullopt;
    }
    return saved;
}

std::string local_echo_text(std::string_view target, std::string_view text) {
    std::string echo(kEchoArrow);
    echo.append(target).append(kEchoSeparator).append(text);
    return echo;
}

std::optional<std::string> mask_local_echo(std::string_view target, std::string_view line) {
    // Every system line stored passes here: only one of the form is copied.
    std::string_view text = line;
    // The parts are taken off in the order local_echo_text writes them. The target must match
    // exactly here, letter case included, although the service name is later compared without
    // regard to case.
    for (const std::string_view part : {kEchoArrow, target, kEchoSeparator}) {
        if (!text.starts_with(part)) {
            return std::nullopt;
        }
        text.remove_prefix(part.size());
    }
    auto masked = mask_services_password(target, text);
    if (!masked) {
        return std::nullopt;
    }
    return local_echo_text(target, *masked);
}

}  // namespace vorn
