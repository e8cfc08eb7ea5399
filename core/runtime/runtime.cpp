// Runtime (see runtime.hpp).
#include "core/runtime/runtime.hpp"

#include <algorithm>
#include <thread>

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
    : m_workers(worker_count(options.worker_threads)),
      m_blocking(std::max<std::size_t>(1, options.blocking_threads)) {}

Runtime::~Runtime() {
    m_workers.stop();
    m_blocking.stop();
    m_workers.join();
    m_blocking.join();
    // Work left in either pool is destroyed while both still exist: a
    // blocking job holds a worker coroutine, and a suspended coroutine may
    // hold a strand of the blocking pool, whose end needs that pool.
    m_blocking.shutdown();
    m_workers.shutdown();
}

asio::any_io_executor Runtime::executor() {
    return m_workers.get_executor();
}

Strand Runtime::make_strand() {
    return asio::make_strand(asio::any_io_executor(m_workers.get_executor()));
}

asio::any_io_executor Runtime::blocking_executor() {
    return m_blocking.get_executor();
}

}  // namespace vorn
