/*
 * Starts a supervised connection and gives the command layer the handle to it. The first session
 * attempt is made directly, and only when it succeeds are the shared slot, channels and flags
 * created and the supervisor task spawned. The supervisor and the returned handle then share the
 * session slot, the channel keys and the stop flag, while shutdown and journal events travel over
 * channels between them. The remaining functions work on a handle: stopping, reading the current
 * session, and waiting on it.
 */
#include "core/session/supervision/connection_start.hpp"

#include <utility>

#include "core/journal/journal.hpp"
#include "core/runtime/spawn.hpp"
#include "core/session/supervision/connection_attempt.hpp"
#include "core/session/supervision/connection_supervisor.hpp"

namespace vorn {

Result<ConnectionHandle, std::string> start_connection(Runtime& runtime, ConnectionParams params,
                                                       ReconnectPolicy policy,
                                                       OnConnectSettings extras,
                                                       ConnectionTiming timing) {
    return start_connection(runtime, runtime.executor(), std::move(params), policy,
                            std::move(extras), std::move(timing));
}

// The first attempt runs inside this call, so its error goes straight back to the caller and no
// task is left behind. The attempt reads the profile, so call this where blocking is allowed.
Result<ConnectionHandle, std::string> start_connection(
    Runtime& runtime, const asio::any_io_executor& worker, ConnectionParams params,
    ReconnectPolicy policy, OnConnectSettings extras, ConnectionTiming timing) {
    // Built before the attempt, so the clocks' first readings also cover the time the attempt
    // takes. It must also come before `extras` and `timing` are moved into the inputs.
    ClockJumpWatch watch(extras.wall_clock ? extras.wall_clock : system_wall_clock(),
                         timing.clock_check_period);
    // `params` is only read here and moved to the supervisor afterwards, which needs it whole for
    // every reconnect.
    auto started = start_connection_attempt(runtime, asio::make_strand(worker), params);
    if (!started) {
        return fail(std::move(started.error()));
    }
    auto slot = std::make_shared<CurrentSessionSlot>(kCurrentSessionLockPoisoned,
                                                     std::move(started->handle));
    auto [journal_sender, journal_receiver] = make_journal_channel();
    auto [shutdown_sender, shutdown_receiver] = make_watch<bool>(false);
    auto keys = make_channel_keys();
    auto stop_requested = std::make_shared<std::atomic<bool>>(false);

    // `slot`, `stop_requested` and `keys` are copied because the returned handle holds the same
    // objects; the rest is moved and belongs to the supervisor alone.
    SupervisorInputs inputs{runtime,
                            std::move(params),
                            std::move(extras),
                            policy,
                            std::move(timing),
                            std::move(watch),
                            slot,
                            std::move(started->events),
                            std::move(shutdown_receiver),
                            stop_requested,
                            keys,
                            std::move(journal_sender)};
    // The supervisor gets a strand of its own, separate from the one the session was started on,
    // so the two can run at the same time on different threads.
    spawn(asio::make_strand(worker), run_connection_task(std::move(inputs)));
    return ConnectionHandle{std::move(slot),
                            std::make_shared<WatchSender<bool>>(std::move(shutdown_sender)),
                            std::move(keys), std::move(stop_requested),
                            std::make_shared<Receiver<SessionEvent>>(std::move(journal_receiver))};
}

void stop_connection(const ConnectionHandle& handle) {
    // Nobody hears it once the supervisor has ended, which is harmless.
    if (handle.shutdown) {
        handle.shutdown->send(true);
    }
}

std::optional<SessionHandle> current_session(const ConnectionHandle& handle) {
    // A handle without a slot counts as having no session.
    if (!handle.session) {
        return std::nullopt;
    }
    return clone_current_session(*handle.session);
}

// Takes the handle by value, so the coroutine owns a copy that lasts across the wait.
asio::awaitable<void> wait_session_closed(SessionHandle handle) {
    co_await handle.request_sender.closed();
}

// Holds only a reference to the handle, so the caller must keep it alive until the wait completes.
asio::awaitable<DelayOutcome> select_on_connect_delay(SessionHandle& handle,
                                                      SteadyClock::duration duration) {
    const auto until = SteadyClock::now() + duration;
    const auto first = co_await select(reached(until), closed(handle.request_sender));
    // The index follows the order of the sources above: 0 is the timer, 1 the closed request
    // channel.
    co_return first.index() == 0 ? DelayOutcome::elapsed : DelayOutcome::session_ended;
}

}  // namespace vorn
