// The commands the dispatcher routes, one row each.
#pragma once

#include <vector>

#include "app/commands/dispatch/command_route.hpp"

namespace vorn {

std::vector<CommandRoute> command_routes();

}  // namespace vorn
