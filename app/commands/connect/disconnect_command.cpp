/*
 * Stops one running server in steps around a wait. The entry is copied out of `Sessions` under the
 * lock, the lock is let go, the connection is stopped through the copy, and the lock is taken
 * again to erase the entry. No lock is held across a `co_await`, so the map can change in between,
 * which is why the erase compares `core` first. With a quit text the line is sent and the session
 * polled before the supervisor is told to stop.
 */
#include "app/commands/connect/disconnect_command.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "core/session/requests/request_senders.hpp"
#include "core/session/supervision/connection_start.hpp"

namespace vorn {
namespace {

// Whether the session ended within `timing.limit`; looked at once at the
// start and then every `timing.poll`.
asio::awaitable<void> wait_closed_within(const SessionHandle& session, QuitTiming timing) {
    const auto until = SteadyClock::now() + timing.limit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!session_closed(session)) {
        const auto now = SteadyClock::now();
        if (now >= until) {
            co_return;
        }
        // The last sleep is cut to what is left: with a limit of 200 ms and a poll of 30 ms, the
        // seventh sleep starts at about 180 ms and lasts 20 ms.
        timer.expires_after(std::min<SteadyClock::duration>(timing.poll, until - now));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace

asio::awaitable<void> quit_connection(const ConnectionHandle& connection,
                                      const std::string& message, QuitTiming timing) {
    if (auto session = current_session(connection)) {
        // Before the line goes out, so that the link's end after it reads as
        // a requested stop and not as a loss to reconnect from.
        if (connection.stop_requested) {
            connection.stop_requested->store(true);
        }
        const std::string line = message.empty() ? "QUIT" : "QUIT :" + message;
        auto sent = co_await send_raw_line(*session, line);
        if (sent) {
            co_await wait_closed_within(*session, timing);
        }
    }
    // Reached on every path: without a session, after a failed send, after the session has ended
    // and after the limit has run out.
    stop_connection(connection);
}

asio::awaitable<Result<void>> disconnect_server_with(Sessions& sessions, std::int64_t id,
                                                     std::optional<std::string> quit,
                                                     QuitTiming timing) {
    // Outlives the guard below, so the handle stays usable during the wait even if the entry is
    // replaced or removed.
    std::optional<RunningConnection> copy;
    {
        auto guard = sessions.try_lock();
        if (!guard) {
            co_return fail(Error{std::string(kConnectionsUnavailable)});
        }
        if (auto entry = guard.value()->find(id); entry != guard.value()->end()) {
            copy = entry->second;
        }
    }
    if (!copy) {
        co_return ok();
    }
    if (quit) {
        co_await quit_connection(copy->handle, *quit, timing);
    } else {
        stop_connection(copy->handle);
    }
    auto guard = sessions.try_lock();
    if (!guard) {
        // The stop has been asked for by now; this error means that the entry could not be taken
        // out.
        co_return fail(Error{std::string(kConnectionsUnavailable)});
    }
    // A connect that started the server anew meanwhile keeps its entry.
    if (auto entry = guard.value()->find(id);
        entry != guard.value()->end() && entry->second.core == copy->core) {
        guard.value()->erase(entry);
    }
    co_return ok();
}

asio::awaitable<Result<void>> disconnect_server(std::int64_t id, std::optional<std::string> quit,
                                                Sessions& sessions) {
    co_return co_await disconnect_server_with(sessions, id, std::move(quit), QuitTiming{});
}

}  // namespace vorn
