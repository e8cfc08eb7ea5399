// Channel hand-offs per second between two strands: one coroutine sends a run
// of items through a bounded channel, another on a different strand receives
// them all. Capacities 1 (every item waits on the other side) and 256 (the
// journal channel's size) bracket the cost. The strands sit on two workers
// (strands made from outside the runtime take the workers in turn), or on one
// (strands made from a worker stay on it, as a connection's own tasks do).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>

#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/spawn.hpp"
#include "tests/bench/cpu_time.hpp"

namespace {

using namespace vorn;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

using vorn::bench::process_cpu_seconds;

asio::awaitable<void> send_all(Sender<std::int64_t> tx, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (!co_await tx.send(i)) {
            co_return;
        }
    }
}

asio::awaitable<std::int64_t> receive_all(Receiver<std::int64_t> rx) {
    std::int64_t sum = 0;
    while (auto item = co_await rx.receive()) {
        sum += *item;
    }
    co_return sum;
}

// Makes both strands from inside a worker, so that they share its thread.
asio::awaitable<std::int64_t> hand_off_on_this_worker(Runtime& runtime, Sender<std::int64_t> tx,
                                                      Receiver<std::int64_t> rx,
                                                      std::int64_t items) {
    auto received =
        asio::co_spawn(runtime.make_strand(), receive_all(std::move(rx)), asio::use_awaitable);
    spawn(runtime.make_strand(), send_all(std::move(tx), items));
    co_return co_await std::move(received);
}

void hand_off(benchmark::State& state, bool one_worker) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    const std::int64_t items = smoke() ? 1000 : 200000;
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        auto [tx, rx] = make_channel<std::int64_t>(capacity);
        std::future<std::int64_t> done;
        if (one_worker) {
            done = asio::co_spawn(
                runtime.executor(),
                hand_off_on_this_worker(runtime, std::move(tx), std::move(rx), items),
                asio::use_future);
        } else {
            done =
                asio::co_spawn(runtime.make_strand(), receive_all(std::move(rx)), asio::use_future);
            spawn(runtime.make_strand(), send_all(std::move(tx), items));
        }
        benchmark::DoNotOptimize(done.get());
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["cpu_ns_per_item"] =
        (process_cpu_seconds() - cpu_start) * 1e9 / static_cast<double>(state.iterations() * items);
}

void BM_ChannelHandOffBetweenStrands(benchmark::State& state) {
    hand_off(state, false);
}
void BM_ChannelHandOffOnOneWorker(benchmark::State& state) {
    hand_off(state, true);
}
BENCHMARK(BM_ChannelHandOffBetweenStrands)
    ->Arg(1)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChannelHandOffOnOneWorker)
    ->Arg(1)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
