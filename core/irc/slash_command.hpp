// Translation of the slash commands a user saves to run after every
// registration ("/join #chan", "/msg NickServ help", "/delay 5", "/mode +i")
// into one step the on-connect task carries out: a pause, the user's own
// modes, a raw IRC line, or a sentence saying why the entry cannot run.
//
// A few commands get their own translation, commands that only make sense in
// the interface are refused, and every other command goes to the server
// unchanged but for its upper-cased name. Targets and channels are not
// checked here: the session checks the line and the server judges it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/result.hpp"

namespace vorn {

// Wait this long (1 to 60 seconds) before the next entry.
struct OnConnectDelay {
    std::chrono::seconds duration;
    friend bool operator==(const OnConnectDelay&, const OnConnectDelay&) = default;
};

// A mode text beginning with "+" or "-", for the client's own nickname, which
// only the session knows when the step runs.
struct OnConnectUserModes {
    std::string modes;
    friend bool operator==(const OnConnectUserModes&, const OnConnectUserModes&) = default;
};

// One IRC line, without CR LF.
struct OnConnectLine {
    std::string line;
    friend bool operator==(const OnConnectLine&, const OnConnectLine&) = default;
};

// The entry is not sent; the sentence is for the user.
struct OnConnectError {
    std::string message;
    friend bool operator==(const OnConnectError&, const OnConnectError&) = default;
};

using OnConnectStep =
    std::variant<OnConnectDelay, OnConnectUserModes, OnConnectLine, OnConnectError>;

// Translates one saved entry. Never fails otherwise: every refusal is an
// OnConnectError step.
OnConnectStep translate_command(std::string_view entry);

struct TargetAndText {
    std::string target;
    std::string text;
    friend bool operator==(const TargetAndText&, const TargetAndText&) = default;
};

// Splits the arguments of /msg, /query, /privmsg and /notice at the first
// space; `command` (lower case) names the command in the refusal.
Result<TargetAndText> split_target_and_text(std::string_view command, std::string_view arguments);

}  // namespace vorn
