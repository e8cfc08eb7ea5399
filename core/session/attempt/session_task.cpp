/*
 * Runs one session attempt from its inputs to its last event. run_session_task starts the session,
 * poll_session_or_cancel races it against the cancel watch, and an error is kept when the session
 * itself ended with one. The slot `pending` is shared with the session; what is left in it goes to
 * the blocking pool before the last event is sent, so the order is session, policy, event.
 */
#include "core/session/attempt/session_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>

#include "core/runtime/runtime.hpp"
#include "core/runtime/timeout.hpp"
#include "core/session/attempt/session_run_up.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;

// An exception_ptr shows its error when it is rethrown. `failure` must not be null, which the
// caller checks first.
bool is_cancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

// Stores the pending policy once more, stamped with the end of the session.
asio::awaitable<void> save_pending_policy(const SaveStsPolicy& save, PendingPolicySlot& slot,
                                          asio::any_io_executor blocking_pool) {
    std::optional<PendingPolicy> policy;
    // Taking the policy out empties the slot. When the lock is held elsewhere nothing is stored,
    // and the guard is gone before the co_await below.
    if (auto guard = slot.try_lock()) {
        policy = std::exchange(**guard, std::nullopt);
    }
    if (!save || !policy) {
        co_return;
    }
    // The job owns its copies, so it depends on nothing in this coroutine's frame.
    auto job = [save, policy = *policy] {
        try {
            save(policy.port, policy.duration_seconds);
        } catch (const std::exception&) {
            // Nothing to report: the session has ended already.
        }
    };
    co_await run_blocking(std::move(blocking_pool), std::move(job));
}

}  // namespace

asio::awaitable<std::optional<Result<void, SessionError>>> poll_session_or_cancel(
    WatchReceiver<bool>& cancel, asio::awaitable<Result<void, SessionError>> session) {
    namespace ax = asio::experimental;
    const auto executor = co_await asio::this_coro::executor;
    // wait_for_one cancels the loser, yet the group completes after both have finished, so neither
    // still uses `cancel` afterwards.
    auto [order, cancel_failure, change, session_failure, result] =
        co_await ax::make_parallel_group(
            asio::co_spawn(executor, cancel.changed(), asio::deferred),
            asio::co_spawn(executor, detail::as_optional(std::move(session)), asio::deferred))
            .async_wait(ax::wait_for_one(), asio::use_awaitable);
    (void)change;
    (void)cancel_failure;
    // order[0] is the index of the operation that finished first: 0 is the cancel watch, 1 the
    // session.
    if (order[0] == 0) {
        co_return std::nullopt;
    }
    if (session_failure) {
        if (is_cancellation(session_failure)) {
            co_return std::nullopt;
        }
        std::rethrow_exception(session_failure);
    }
    if (cancel.try_changed()) {
        co_return std::nullopt;  // ready at the same time: the cancel wins
    }
    co_return std::move(*result);
}

asio::awaitable<void> run_session_task(SessionTaskInputs inputs) {
    // Copied now, because the config is moved into run_session below.
    const SaveStsPolicy save = inputs.config.save_sts_policy;
    PendingPolicySlot pending(kPendingPolicyLockPoisoned);
    std::optional<SessionError> outcome;
    {
        SessionLinks links{&inputs.events,     std::move(inputs.requests),
                           inputs.ignore_list, inputs.channel_list,
                           inputs.settings,    inputs.wake};
        auto session =
            run_session(std::move(inputs.config), std::move(inputs.server_password),
                        std::move(inputs.sasl), std::move(links), inputs.blocking_pool, pending);
        auto result = co_await poll_session_or_cancel(inputs.cancel, std::move(session));
        // A cancel and a session that ended well both leave `outcome` empty.
        if (result && !*result) {
            outcome = std::move(*result).error();
        }
    }
    co_await save_pending_policy(save, pending, inputs.blocking_pool);
    // Waits for room while the supervisor still receives; a receiver that is
    // or becomes gone ends the wait, and the event is dropped with it.
    SessionEvent last = final_event(outcome);
    (void)co_await inputs.events.send(std::move(last));
}

}  // namespace vorn
