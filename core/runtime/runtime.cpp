// Runtime (see runtime.hpp).
#include "core/runtime/runtime.hpp"

#include <algorithm>

#include "core/base/thread_role.hpp"

namespace vorn {

namespace {

std::size_t worker_count(std::size_t asked) {
    if (asked != 0) {
        return asked;
    }
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : m_blocking(std::max<std::size_t>(1, options.blocking_threads)),
      m_commands(std::max<std::size_t>(1, options.command_threads)) {
    const std::size_t count = worker_count(options.worker_threads);
    m_loops.reserve(count);
    m_idle_guards.reserve(count);
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // One thread runs each loop, which lets it skip waking anyone for
        // the handlers it queues for itself.
        m_loops.push_back(std::make_unique<Loop>(1));
        m_idle_guards.push_back(asio::make_work_guard(*m_loops.back()));
    }
    for (auto& loop : m_loops) {
        m_threads.emplace_back([&loop = *loop] {
            mark_connection_worker();
            loop.run();
        });
    }
}

Runtime::~Runtime() {
    for (auto& loop : m_loops) {
        loop->stop();
    }
    m_blocking.stop();
    m_commands.stop();
    for (auto& thread : m_threads) {
        thread.join();
    }
    m_blocking.join();
    m_commands.join();
    m_idle_guards.clear();
    // Work left anywhere is destroyed while every loop and the pool still
    // exist: a blocking job holds a worker coroutine, and a suspended
    // coroutine may hold a strand or timer of another loop or of the
    // blocking pool, whose end needs it.
    m_commands.shutdown();
    m_blocking.shutdown();
    for (auto& loop : m_loops) {
        loop->shutdown();
    }
}

asio::any_io_executor Runtime::executor_in_turn() {
    const std::size_t turn = m_turn.fetch_add(1, std::memory_order_relaxed);
    return m_loops[turn % m_loops.size()]->get_executor();
}

asio::any_io_executor Runtime::executor() {
    for (auto& loop : m_loops) {
        if (loop->get_executor().running_in_this_thread()) {
            return loop->get_executor();
        }
    }
    return executor_in_turn();
}

Strand Runtime::make_strand() {
    return asio::make_strand(executor());
}

asio::any_io_executor Runtime::blocking_executor() {
    return m_blocking.get_executor();
}

Strand Runtime::command_strand() {
    return asio::make_strand(asio::any_io_executor(m_commands.get_executor()));
}

}  // namespace vorn
