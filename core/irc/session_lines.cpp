// These helpers follow the server's text byte for byte where the session
// needs it exactly as sent (mode parameters), and refuse to write a line
// whose pieces could split it into two commands.
#include "core/irc/session_lines.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/ascii.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/irc/server_time.hpp"

namespace vorn {
namespace {

// RFC 1459: a line is at most 512 bytes with its CR LF.
constexpr std::size_t kMaxLineBytes = 512;

// Drops everything up to and including the first space, then any spaces;
// nothing remains when there is no space.
std::string_view skip_word(std::string_view text) {
    // Only U+0020 ends the word. Without one, the whole text was the word, so "@tags" leaves
    // nothing for the caller to read as a command.
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return {};
    }
    // The search starts at the space itself and passes over a run of them: "@t   :src" leaves
    // ":src", and "@tags   " leaves nothing.
    const auto next = text.find_first_not_of(' ', space);
    return next == std::string_view::npos ? std::string_view{} : text.substr(next);
}

}  // namespace

std::vector<std::string> split_params(std::string_view line) {
    // Only CR and LF at the very end are cut, however many there are. Those inside the line stay,
    // so "CMD a\r\nb" gives the single parameter "a\r\nb".
    const auto last = line.find_last_not_of("\r\n");
    line = last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
    // The tags must go before the source is looked for, because the source is recognised by a ":"
    // at the front of what remains.
    if (!line.empty() && line.front() == '@') {
        line = skip_word(line);
    }
    if (!line.empty() && line.front() == ':') {
        line = skip_word(line);
    }
    std::vector<std::string> params;
    // This search has to follow the removal of the source, or the " :" in "@t :src MODE" would
    // count as the start of the last parameter. Only the first " :" matters: "MODE #a :x :y" ends
    // in "x :y".
    const auto trailing_at = line.find(" :");
    // When there is no " :", the position is npos and this takes the whole line.
    const auto middle = line.substr(0, trailing_at);
    // The first piece is the command.
    for (auto space = middle.find(' '); space != std::string_view::npos;) {
        const auto next = middle.find(' ', space + 1);
        // In "MODE #a +o" the spaces are at 4 and 7, so this takes 2 bytes from 5, "#a". Two
        // adjacent spaces give a length of 0 and an empty parameter. For the last piece next is
        // npos, and substr cuts the huge length down to what is left.
        params.emplace_back(middle.substr(space + 1, next - space - 1));
        space = next;
    }
    // The test is for the presence of " :", not for text after it, so "CMD :" still yields one
    // empty parameter while "CMD" yields none.
    if (trailing_at != std::string_view::npos) {
        params.emplace_back(line.substr(trailing_at + 2));
    }
    return params;
}

std::string_view to_text(PongError error) {
    switch (error) {
        case PongError::InvalidToken:
            break;
    }
    return "invalid PING token";
}

Result<std::string, PongError> pong_line(std::string_view token) {
    constexpr std::string_view kPrefix = "PONG :";
    // The prefix is 6 bytes and the CR LF 2, which leaves 504 for the token: 504 gives exactly 512
    // and passes, 505 is refused. A token may hold spaces, since it follows the colon.
    if (kPrefix.size() + token.size() + 2 > kMaxLineBytes ||
        line_scan::holds_forbidden_byte(token)) {
        return fail(PongError::InvalidToken);
    }
    std::string line;
    line.reserve(kPrefix.size() + token.size() + 2);
    line += kPrefix;
    line += token;
    line += "\r\n";
    return line;
}

std::uint32_t chathistory_limit(std::optional<std::string_view> announced) {
    if (!announced) {
        return kDefaultHistoryLimit;
    }
    std::uint32_t limit = 0;
    const auto* end = announced->data() + announced->size();
    // from_chars skips no blanks and takes no plus sign, so "+5" fails. "5x" parses as 5 but stops
    // before the end, and "99999999999" reports overflow through ec; each of these falls back to
    // the default.
    const auto [stop, ec] = std::from_chars(announced->data(), end, limit);
    if (ec != std::errc{} || stop != end || limit < 1 || limit > kDefaultHistoryLimit) {
        return kDefaultHistoryLimit;
    }
    return limit;
}

std::optional<std::string> chathistory_request(std::string_view target,
                                               std::optional<std::int64_t> after,
                                               std::uint32_t limit) {
    // The target is appended as it stands, so this check must come before any of the line is
    // built.
    if (!is_middle_word(target)) {
        return std::nullopt;
    }
    // The presence of a time decides, not its value: 0 is a real time and asks for messages after
    // 1970-01-01T00:00:00.000Z. Times count milliseconds, so -1 is written as 23:59:59.999Z of the
    // day before.
    std::string line = after ? "CHATHISTORY AFTER " : "CHATHISTORY LATEST ";
    line += target;
    if (after) {
        line += " timestamp=";
        line += format_server_time(*after);
        line += ' ';
    } else {
        line += " * ";
    }
    line += std::to_string(limit);
    line += "\r\n";
    return line;
}

// The list is taken by value and filtered in place, so a caller that moves its list in avoids a
// copy. The remaining targets keep their order.
std::vector<HistoryTarget> private_targets(std::vector<HistoryTarget> targets, Casemapping mapping,
                                           std::string_view own_nickname) {
    const auto own = casefold(own_nickname, mapping);
    // Both sides are folded with the same mapping. Under Rfc1459 "Me[" is our own "me{" and goes,
    // while under Ascii the two are different people.
    std::erase_if(targets, [&](const HistoryTarget& target) {
        return !is_valid_nickname(target.name) || casefold(target.name, mapping) == own;
    });
    return targets;
}

// Only the query's target is folded here. The caller must pass a channel folded with the same
// mapping; an unfolded "#A" would not match even a query for "#A".
bool is_queued_who_for(const PacedQuery& query, Casemapping mapping,
                       std::string_view folded_channel) {
    return query.kind == PacedQueryKind::Who && casefold(query.target, mapping) == folded_channel;
}

// Position 0 is a real answer, so callers must test whether the optional is set and not whether
// the index is nonzero.
std::optional<std::size_t> position_of_mode(const PacedQueue& queue) {
    const auto found = std::find_if(queue.begin(), queue.end(), [](const PacedQuery& query) {
        return query.kind == PacedQueryKind::Mode;
    });
    if (found == queue.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - queue.begin());
}

std::optional<std::string> tagged_message_target(std::string_view line) {
    if (!line.empty() && line.front() == '@') {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        // Exactly one space is removed, unlike in split_params. "@a  PRIVMSG #a :x" therefore
        // still begins with a space, its command reads as empty, and the result is none.
        line.remove_prefix(space + 1);
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    // A leading source is not skipped: in ":me PRIVMSG #a :x" the command reads as ":me", so there
    // is no target.
    const auto command = line.substr(0, space);
    if (!ascii::equals_ignoring_case(command, "PRIVMSG") &&
        !ascii::equals_ignoring_case(command, "NOTICE")) {
        return std::nullopt;
    }
    const auto rest = line.substr(space + 1);
    // Without a further space the rest of the line is the target, as in "NOTICE bob". "PRIVMSG "
    // gives an empty text, which differs from none.
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace vorn
