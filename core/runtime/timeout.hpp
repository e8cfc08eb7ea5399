// timeout: runs an operation under a time limit.
//
// The operation and a steady timer run side by side on the caller's executor;
// whichever finishes first decides, and the other is cancelled and waited for.
// When the limit comes first the result is Elapsed, whose text is "deadline
// has elapsed". An operation that still finished with a value after all (it
// was not able to stop in time) gives that value rather than throwing it away.
// Exceptions of the operation reach the caller unchanged, and a timeout whose
// caller is cancelled throws operation_aborted.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/base/result.hpp"
#include "core/runtime/waker.hpp"

namespace vorn {

// The time limit ran out before the operation finished.
struct Elapsed {
    static constexpr std::string_view kText = "deadline has elapsed";

    std::string_view text() const { return kText; }
    friend bool operator==(const Elapsed&, const Elapsed&) = default;
};

namespace detail {

// Gives the operation a result that needs no default value: Asio hands an
// empty result alongside an exception.
template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> operation) {
    co_return co_await std::move(operation);
}

inline asio::awaitable<bool> as_finished(asio::awaitable<void> operation) {
    co_await std::move(operation);
    co_return true;
}

}  // namespace detail

template <class T>
asio::awaitable<Result<T, Elapsed>> timeout(SteadyClock::duration limit,
                                            asio::awaitable<T> operation) {
    namespace ax = asio::experimental;
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, limit);
    auto wrapped = [&operation] {
        if constexpr (std::is_void_v<T>) {
            return detail::as_finished(std::move(operation));
        } else {
            return detail::as_optional(std::move(operation));
        }
    }();
    auto [order, failure, outcome, timer_error] =
        co_await ax::make_parallel_group(
            asio::co_spawn(executor, std::move(wrapped), asio::deferred),
            timer.async_wait(asio::deferred))
            .async_wait(ax::wait_for_one(), asio::use_awaitable);

    const bool finished = !failure && outcome;
    if (order[0] == 0 || finished) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        if constexpr (std::is_void_v<T>) {
            co_return ok<Elapsed>();
        } else {
            co_return std::move(*outcome);
        }
    }
    if (timer_error == asio::error::operation_aborted) {
        // The timer did not run out: the caller itself was cancelled.
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return fail(Elapsed{});
}

}  // namespace vorn
