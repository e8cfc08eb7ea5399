// Stopping a running server: a QUIT line when asked for one, a moment for
// the server to close the link, then the supervisor's shutdown and the
// server's entry taken out of `Sessions`.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/waker.hpp"

namespace vorn {

// How long a session that accepted the QUIT gets to end, and how often it
// is looked at meanwhile.
struct QuitTiming {
    SteadyClock::duration limit = std::chrono::seconds(1);
    SteadyClock::duration poll = std::chrono::milliseconds(20);
};

// Says goodbye on the current session, if there is one, and then asks the
// supervisor to stop. A QUIT that cannot be sent is dropped: the stop
// follows at once.
asio::awaitable<void> quit_connection(const ConnectionHandle& connection,
                                      const std::string& message, QuitTiming timing = {});

// No QUIT at all for a null `quit`, "QUIT" for an empty one. The entry
// leaves `Sessions` only while it is still the connection this call
// stopped. A server that is not running answers success too.
asio::awaitable<Result<void>> disconnect_server_with(Sessions& sessions, std::int64_t id,
                                                     std::optional<std::string> quit,
                                                     QuitTiming timing);

// The `disconnect_server` command.
asio::awaitable<Result<void>> disconnect_server(std::int64_t id, std::optional<std::string> quit,
                                                Sessions& sessions);

}  // namespace vorn
