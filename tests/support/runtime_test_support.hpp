// Helpers for the runtime's own tests (included only by *_test.cpp files):
// drive a coroutine to its end from the test thread, with a generous guard
// against a hang, which is a failure and never a measurement.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/runtime/runtime.hpp"
#include "tests/support/hang_guard.hpp"

namespace vorn::test {

// Runs `task` on `executor` and returns its result (or rethrows its exception).
template <class Executor, class T>
T run_to_end(const Executor& executor, asio::awaitable<T> task) {
    auto future = asio::co_spawn(executor, std::move(task), asio::use_future);
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
        std::fputs("a coroutine under test did not finish\n", stderr);
        std::abort();
    }
    return future.get();
}

}  // namespace vorn::test
