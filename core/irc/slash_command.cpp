// Slash-command translation for on-connect entries: a table of the commands
// with their own translation, a list of the ones that cannot run on connect,
// and the pass-through for the rest.
#include "core/irc/slash_command.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace vorn {
namespace {

// Both the refusal and the early stop in translate_delay depend on this bound. The text of the
// error spells out 60 itself, so the two must change together.
constexpr std::int64_t kMaxDelaySeconds = 60;

// Commands of the interface that mean nothing without a user watching (or
// would end the very connection the entries run on).
constexpr std::string_view kInterfaceOnly[] = {
    "me",     "ame",    "list",   "quit",    "ctcp",    "keyx",     "clear",
    "ignore", "setkey", "delkey", "showkey", "notice+", "unignore", "disconnect",
};

std::string_view trim_start(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        // The code point is read through a copy of the position, and begin moves only once it
        // proves to be white space. Bytes that do not decode count as text and stop the trimming.
        const auto cp = utf8::next_code_point(text, next);
        if (!cp || !utf8::is_white_space(*cp)) {
            break;
        }
        begin = next;
    }
    return text.substr(begin);
}

// Whitespace at the end: whatever follows the last non-whitespace character.
std::string_view trim_end(std::string_view text) {
    // The scan runs forward, since UTF-8 is decoded from the front, and end marks the byte after
    // the last character that is not white space. For "ab  " it goes 1, 2 and then stays, giving
    // "ab"; all-blank text gives 0.
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        // The call itself moves offset on. It has to do so for undecodable bytes as well, or this
        // loop would not end.
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp || !utf8::is_white_space(*cp)) {
            end = offset;
        }
    }
    return text.substr(0, end);
}

bool is_blank(std::string_view text) {
    return utf8::trim(text).empty();
}

// The views are read before the call returns, so passing temporaries in the list is fine; the
// result owns its text.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) {
        out.append(part);
    }
    return out;
}

OnConnectStep error(std::string message) {
    return OnConnectError{std::move(message)};
}

OnConnectStep line(std::string text) {
    return OnConnectLine{std::move(text)};
}

// "{command} {arguments}", or the command alone when there are no arguments.
OnConnectStep pass_through(std::string_view name, std::string_view arguments) {
    // The name arrives in lower case from translate_command and is sent in upper case, so "/whois
    // bob" becomes "WHOIS bob". The arguments keep their case.
    const std::string command = ascii::to_upper(name);
    return arguments.empty() ? line(command) : line(concat({command, " ", arguments}));
}

// "PART #a :see you" or "PART #a": the rest after the first space is the
// final parameter.
OnConnectStep with_optional_trailing(std::string_view command, std::string_view arguments) {
    // No space means no final parameter, and no colon is written. "#a " does have one, so "/topic
    // #a " becomes "TOPIC #a :" with an empty final parameter, which is a different request from
    // "TOPIC #a".
    const auto space = arguments.find(' ');
    if (space == std::string_view::npos) {
        return line(concat({command, " ", arguments}));
    }
    return line(concat(
        {command, " ", arguments.substr(0, space), " :", trim_start(arguments.substr(space + 1))}));
}

// The first parameter is the command name, left unnamed where the translator has no use for it. It
// stays in the signature so that all translators fit the one function pointer type in the table.
OnConnectStep translate_join(std::string_view, std::string_view arguments) {
    return line(concat({"JOIN ", arguments}));
}

OnConnectStep translate_part(std::string_view, std::string_view arguments) {
    return with_optional_trailing("PART", arguments);
}

OnConnectStep translate_topic(std::string_view, std::string_view arguments) {
    return with_optional_trailing("TOPIC", arguments);
}

// The reason is whatever follows the second space, so it may hold spaces itself: "#a bob get out"
// has its spaces at 2 and 6 and becomes "KICK #a bob :get out".
OnConnectStep translate_kick(std::string_view, std::string_view arguments) {
    const auto first_space = arguments.find(' ');
    const auto second_space = first_space == std::string_view::npos
                                  ? std::string_view::npos
                                  : arguments.find(' ', first_space + 1);
    // A blank reason counts as none, so "#a bob  " does not send an empty one; the line below
    // trims the leftover spaces and sends "KICK #a bob".
    if (second_space != std::string_view::npos && !is_blank(arguments.substr(second_space + 1))) {
        return line(concat({"KICK ", arguments.substr(0, first_space), " ",
                            arguments.substr(first_space + 1, second_space - first_space - 1), " :",
                            trim_start(arguments.substr(second_space + 1))}));
    }
    return line(concat({"KICK ", trim_end(arguments)}));
}

OnConnectStep translate_away(std::string_view, std::string_view arguments) {
    // The colon keeps a message of several words together as one parameter. Without a message the
    // bare command is sent, which in IRC ends the away state.
    return arguments.empty() ? line("AWAY") : line(concat({"AWAY :", arguments}));
}

OnConnectStep translate_privmsg(std::string_view name, std::string_view arguments) {
    // The typed name is handed on so that the error speaks of the alias used: "/query" without a
    // text is answered with "/query needs a target and a message."
    auto split = split_target_and_text(name, arguments);
    if (!split) {
        return error(std::move(split.error().message));
    }
    return line(concat({"PRIVMSG ", split->target, " :", split->text}));
}

OnConnectStep translate_notice(std::string_view name, std::string_view arguments) {
    auto split = split_target_and_text(name, arguments);
    if (!split) {
        return error(std::move(split.error().message));
    }
    return line(concat({"NOTICE ", split->target, " :", split->text}));
}

OnConnectStep translate_raw(std::string_view name, std::string_view arguments) {
    if (is_blank(arguments)) {
        return error(concat({"/", name, " needs a line to send."}));
    }
    // The text is passed on as typed, with no colon added and no change of case, so the entry must
    // already be a complete IRC line.
    return line(std::string(arguments));
}

OnConnectStep translate_mode(std::string_view name, std::string_view arguments) {
    // A leading sign means that no target was given, so "/mode +i" is returned as a step of its
    // own kind holding "+i" and not as a finished line. "/mode #a +o bob" goes through as "MODE #a
    // +o bob".
    if (!arguments.empty() && (arguments.front() == '+' || arguments.front() == '-')) {
        return OnConnectUserModes{std::string(arguments)};
    }
    return pass_through(name, arguments);
}

OnConnectStep translate_delay(std::string_view, std::string_view arguments) {
    // The refusal is built once up front because four different checks below return it.
    const OnConnectStep refusal = error("/delay takes 1 to 60 seconds.");
    std::string_view digits = utf8::trim(arguments);
    // One plus sign is accepted, so "+5" is 5 seconds. A second one, or a minus, reaches the digit
    // test and is refused.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return refusal;
    }
    std::int64_t seconds = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return refusal;
        }
        // For "61" the value goes 6, then 61, which is over the limit and ends the loop. Leading
        // zeros do no harm: "007" is 7.
        seconds = seconds * 10 + (c - '0');
        // Stopping early keeps any number of digits from overflowing.
        if (seconds > kMaxDelaySeconds) {
            return refusal;
        }
    }
    // Zero has to be caught after the loop, since "0" may be the start of a valid number such as
    // "05".
    if (seconds < 1) {
        return refusal;
    }
    return OnConnectDelay{std::chrono::seconds(seconds)};
}

using Translator = OnConnectStep (*)(std::string_view name, std::string_view arguments);

// The table's type: a command word and the function that turns its arguments into a step.
struct Translation {
    std::string_view name;
    Translator translate;
};

// Names must be written in lower case, because translate_command lowers the typed name before it
// compares. Aliases are separate rows sharing a translator, which is how "/j" and "/join" give the
// same line.
constexpr Translation kTranslations[] = {
    {"join", translate_join},       {"j", translate_join},        {"part", translate_part},
    {"leave", translate_part},      {"topic", translate_topic},   {"kick", translate_kick},
    {"away", translate_away},       {"msg", translate_privmsg},   {"query", translate_privmsg},
    {"privmsg", translate_privmsg}, {"notice", translate_notice}, {"raw", translate_raw},
    {"quote", translate_raw},       {"mode", translate_mode},     {"delay", translate_delay},
};

}  // namespace

OnConnectStep translate_command(std::string_view entry) {
    if (entry.empty() || entry.front() != '/') {
        return error("Start each command with /.");
    }
    entry.remove_prefix(1);
    const auto space = entry.find(' ');
    // Without a space the position is npos and the whole entry is the name. Lowering it here lets
    // "/JOIN" and "/join" find the same row.
    const std::string name = ascii::to_lower(entry.substr(0, space));
    const std::string_view arguments =
        space == std::string_view::npos ? std::string_view() : trim_start(entry.substr(space + 1));

    // This list is consulted before the table, so a name in both would be refused. Without it,
    // "/me" would fall through to the end and be sent to the server as an ME command.
    if (std::find(std::begin(kInterfaceOnly), std::end(kInterfaceOnly), name) !=
        std::end(kInterfaceOnly)) {
        return error(concat({"/", name, " cannot run on connect."}));
    }
    for (const auto& translation : kTranslations) {
        if (translation.name == name) {
            return translation.translate(name, arguments);
        }
    }
    // Unknown names are not an error; they are taken for server commands, which need no entry in
    // the table.
    return pass_through(name, arguments);
}

Result<TargetAndText> split_target_and_text(std::string_view command, std::string_view arguments) {
    const auto space = arguments.find(' ');
    const std::string_view text = space == std::string_view::npos
                                      ? std::string_view()
                                      : trim_start(arguments.substr(space + 1));
    // A missing text and a blank one are treated alike: "bob" and "bob  " both fail, while "bob hi
    // there" gives the target "bob" and the text "hi there".
    if (text.empty()) {
        return fail(Error{concat({"/", command, " needs a target and a message."})});
    }
    // Both parts are copied into strings, so the result does not depend on how long the caller
    // keeps the entry.
    return TargetAndText{std::string(arguments.substr(0, space)), std::string(text)};
}

}  // namespace vorn
