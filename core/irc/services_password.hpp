// Messages to the services that carry a password, as a user types them into
// a conversation ("/msg NickServ IDENTIFY secret"). The history is a plain
// file and every password vorn saves itself lives only in the system's
// credential store, so the saved copy of such a line keeps its words but not
// the password. Only the saved copy: the line sent to the server is the one
// the user typed.
//
// Which word is the password follows the services' own syntax:
//   NickServ  IDENTIFY password          IDENTIFY account password
//             ID password                ID account password
//             REGISTER password [email]
//             GHOST nickname password    RECOVER nickname password
//             REGAIN nickname password   RELEASE nickname password
//             GROUP nickname password
//             DROP password              DROP nickname password
//             SET PASSWORD password
//   ChanServ  IDENTIFY #channel password     ID #channel password
// The target may carry the services' host ("NickServ@services.example"). The
// service, the command and SET's PASSWORD are matched without regard to ASCII
// case; words are separated by spaces or tabs. Everything from the password
// to the end of its line is replaced, except for REGISTER, whose e-mail
// address after the password stays. A text of several lines (one message
// sent as several) is masked line by line, since each line reaches the
// services as a command of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// What stands in for a password; always the same length, so the saved line
// does not tell how long the password was.
inline constexpr std::string_view kMaskedPassword = "********";

// The text with its passwords masked when `target` is one of the services
// above and a line of `text` is one of their commands with a password;
// nothing otherwise.
std::optional<std::string> mask_services_password(std::string_view target, std::string_view text);

// The line a notice sent without the server's echo leaves in its target's
// conversation, as a system line: "→ {target}: {text}".
std::string local_echo_text(std::string_view target, std::string_view text);

// Such a line, stored in `target`'s conversation, with the password of its
// text masked as the saved copy of a message with that text would be;
// nothing for any other line.
std::optional<std::string> mask_local_echo(std::string_view target, std::string_view line);

}  // namespace vorn
