// What the interface asks of the program itself: its version and build
// target, a nickname proposed from the user's account name, and the exit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/forms/reply_records.hpp"
#include "app/shell/shared_states.hpp"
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

// Asks the shell to exit with code 0. Running connections are left as they
// are: every profile write was committed by its own command.
Result<void> quit_app(const AppStates& states);

}  // namespace vorn
