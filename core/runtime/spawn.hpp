// spawn: starts a task on an executor with vorn's completion handler.
//
// A task that ends with a FatalError has its text written to standard error,
// and only that task ends; the runtime and every other task go on. The stock
// `detached` token would drop the error silently. Any other exception escaping
// a task is reported the same way rather than tearing down the worker thread
// that happened to run it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>

namespace vorn {

namespace asio = boost::asio;

// Writes the text of a task's failure to standard error, one line per report;
// nothing for a null pointer. For waits that outlive a failed step and go on.
void report_task_failure(std::exception_ptr failure);

namespace detail {

// The completion handler of every spawned task.
struct TaskEnd {
    void operator()(std::exception_ptr failure) const;
};

}  // namespace detail

template <class Executor>
void spawn(const Executor& executor, asio::awaitable<void> task) {
    asio::co_spawn(executor, std::move(task), detail::TaskEnd{});
}

}  // namespace vorn
