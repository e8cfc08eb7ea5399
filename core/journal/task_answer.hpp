// Waiting for a store task on the blocking pool, telling a task that ended
// without an answer apart from every answer it can give.
//
// A task that throws (it may have left the profile database lock broken) has
// no answer; the journal then falls back as for an unavailable database. The
// IRC side reports nothing of the profile to the user, but a throw is a fault
// in a store function, not a store error: its text goes to standard error so
// that lost history has a visible cause.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/oneshot.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/spawn.hpp"

namespace vorn {

template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F&>>> answer_of(asio::any_io_executor pool,
                                                                   F task) {
    using Answer = std::invoke_result_t<F&>;
    std::optional<Answer> answer;
    try {
        answer.emplace(co_await run_blocking(std::move(pool), std::move(task)));
    } catch (...) {
        report_task_failure(std::current_exception());
        answer.reset();
    }
    co_return answer;
}

// The same answer, but the task starts on the pool at once and the caller goes
// on meanwhile, collecting the answer from the receiver when it needs it. The
// receiver hears closed only when the pool stopped before the task ran.
template <class F>
OneshotReceiver<std::optional<std::invoke_result_t<F&>>> start_answer(asio::any_io_executor pool,
                                                                      F task) {
    using Answer = std::invoke_result_t<F&>;
    auto [sender, receiver] = make_oneshot<std::optional<Answer>>();
    asio::post(pool, [task = std::move(task), sender = std::move(sender)]() mutable {
        std::optional<Answer> answer;
        try {
            answer.emplace(task());
        } catch (...) {
            report_task_failure(std::current_exception());
        }
        (void)sender.send(std::move(answer));  // a journal that ended needs nothing
    });
    return std::move(receiver);
}

}  // namespace vorn
