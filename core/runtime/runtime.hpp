// Runtime: the threads that run vorn's coroutines, and the pool of blocking
// threads.
//
// Where work runs:
// - The window's thread runs the synchronous commands.
// - The workers carry the connections: per running server its supervisor,
//   its sessions, its journal and its on-connect tasks, all on one worker.
//   A worker never waits for the profile database, the credential store or
//   `Sessions`: a wait there would freeze every connection of that thread.
//   Debug builds hold this (thread_role.hpp).
// - The command threads run the tasks of the asynchronous commands, which may
//   wait for those (a command's own store calls and lock waits delay that
//   command alone). They are a pool, so that one long command does not hold
//   up the others.
// - The blocking threads run the store work started from connections (run
//   through run_blocking), and the credential-store and file work of
//   commands. The awaiting coroutine resumes on its own executor.
//
// Each worker thread runs an event loop of its own, and a strand lives on one
// of them for its whole life. A shared pool would hand a strand to whichever
// thread is free and wake an idle thread for every second queued handler, so
// one connection's work would hop between threads and pay a task switch at
// each hop; under a flood, three processors then spent twice the processor
// time per line that one did.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorn {

namespace asio = boost::asio;

using Strand = asio::strand<asio::any_io_executor>;

struct RuntimeOptions {
    // Threads running coroutines; 0 means one per processor (at least two).
    std::size_t worker_threads = 0;
    // Threads for blocking calls.
    std::size_t blocking_threads = 8;
    // Threads running the asynchronous commands' tasks.
    std::size_t command_threads = 4;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Stops every worker and the blocking pool, waits for their threads and
    // destroys every task that is still suspended.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A worker's executor, and a new strand on one. Called from one of this
    // runtime's workers, both stay on that worker's thread, so that what a
    // connection's task starts (its next session, an on-connect task) runs
    // beside it. Called from any other thread, they take the workers in turn.
    asio::any_io_executor executor();
    Strand make_strand();
    // The next worker's executor in turn, wherever it is called from: where a
    // command starts a connection, so that connections spread over the
    // workers while each stays whole on one.
    asio::any_io_executor executor_in_turn();
    asio::any_io_executor blocking_executor();
    // A new strand on the command threads, for one command's task.
    Strand command_strand();

private:
    // An event loop whose pending work can be destroyed before the loop
    // itself goes.
    class Loop : public asio::io_context {
    public:
        using asio::io_context::io_context;
        using asio::io_context::shutdown;
    };
    // A thread pool whose pending work can be destroyed before the pool
    // itself goes.
    class Pool : public asio::thread_pool {
    public:
        using asio::thread_pool::shutdown;
        using asio::thread_pool::thread_pool;
    };
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

    // Declared first so they are destroyed last: a blocking job that never ran
    // still holds a worker coroutine, which must go while its loop exists.
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::vector<WorkGuard> m_idle_guards;
    std::vector<std::thread> m_threads;
    std::atomic<std::size_t> m_turn{0};
    Pool m_blocking;
    Pool m_commands;
};

namespace detail {

template <class R>
struct BlockingOutcome {
    std::optional<R> value;
    std::exception_ptr failure;

    template <class F>
    void run(F& function) {
        try {
            value.emplace(function());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    R take() {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*value);
    }
};

template <>
struct BlockingOutcome<void> {
    std::exception_ptr failure;

    template <class F>
    void run(F& function) {
        try {
            function();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    void take() {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

}  // namespace detail

// Runs `function` on the blocking pool and resumes the awaiting coroutine on
// its own executor with the result; an exception of the function is rethrown
// there. The call cannot be cancelled once started.
//
// g++ 12 moves a capturing lambda (or a braced temporary) written inline in a
// co_await expression without its move constructor, which leaves captured
// strings pointing at the old place. Name the function first and move it in:
//     auto task = [id] { ... };
//     co_await run_blocking(pool, std::move(task));
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::any_io_executor pool, F function) {
    using R = std::invoke_result_t<F&>;
    detail::BlockingOutcome<R> outcome;
    auto start = [&pool, &function, &outcome](auto handler) {
        // Keeps the awaiting side's pool running while the job is away.
        auto home = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        asio::post(pool, [&function, &outcome, home = std::move(home),
                          handler = std::move(handler)]() mutable {
            outcome.run(function);
            asio::dispatch(home, std::move(handler));
        });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(start,
                                                                          asio::use_awaitable);
    co_return outcome.take();
}

}  // namespace vorn
