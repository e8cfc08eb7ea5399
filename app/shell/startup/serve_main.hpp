// `vorn --serve`: the program without its window, for browser tests. The
// profile, the states and the command dispatcher are the real ones; the page
// and the commands are reached over the token-guarded loopback bridge, and
// the window's shell plugins are recorded fakes there.
#pragma once

#include "app/shell/startup/app_main.hpp"

namespace vorn {

// Returns the process exit status.
int serve_main(const PageSource& pages, const DispatcherFactory& dispatcher);

}  // namespace vorn
