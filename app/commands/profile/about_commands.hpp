// What the interface asks of the program itself: its version and build
// target, a nickname proposed from the user's account name, and the exit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/forms/reply_records.hpp"
#include "core/base/result.hpp"

namespace vorn {

// Cannot fail.
Result<AboutInfo> about();

// The value of `USER`, or of `USERNAME` when `USER` is unset or not valid
// UTF-8, as a valid nickname once trimmed; none otherwise. `USER` decides
// alone whenever it is usable text, even when it makes no nickname.
std::optional<std::string> default_nickname_from_environment(
    std::optional<std::string_view> user, std::optional<std::string_view> username);

// The same, read from this process's environment.
Result<std::optional<std::string>> default_nickname();

// How the shell ends the program: its event loop stops and the process exits
// with the code given.
using ExitApplication = std::function<void(int exit_code)>;

// Asks the shell to exit with code 0. Running connections are left as they
// are: every profile write was committed by its own command.
Result<void> quit_app(const ExitApplication& exit_application);

}  // namespace vorn
