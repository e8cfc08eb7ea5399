// Messages to NickServ that carry a password, as a user types them into a
// conversation ("/msg NickServ IDENTIFY secret"). The history is a plain
// file and every password vorn saves itself lives only in the system's
// credential store, so the saved copy of such a line keeps its words but not
// the password. Only the saved copy: the line sent to the server is the one
// the user typed.
//
// Which word is the password follows the services' own syntax:
//   IDENTIFY password              IDENTIFY account password
//   REGISTER password [email]
//   GHOST nickname password        RECOVER nickname password
//   REGAIN nickname password
// The command is matched without regard to ASCII case, the target likewise.
// Everything from the password to the end of the line is replaced, except
// for REGISTER, whose e-mail address after the password stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// What stands in for a password; always the same length, so the saved line
// does not tell how long the password was.
inline constexpr std::string_view kMaskedPassword = "********";

// The text with its password masked when `target` is NickServ and `text` is
// one of the commands above with a password; nothing otherwise.
std::optional<std::string> mask_services_password(std::string_view target, std::string_view text);

}  // namespace vorn
