// A large network's channel list: 100,000 LIST replies taken into a session's
// cache, then searched the way the channel finder does while the user types,
// with an empty, a short and a ranked query, and the memory the full cache
// holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <string>

#include "core/state/channel_list_cache.hpp"

namespace {

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

constexpr std::array<const char*, 8> kWords = {"linux", "music", "Gaming", "chat",
                                               "help",  "rust",  "Café",   "news"};

std::string channel(std::size_t i) {
    return std::string("#") + kWords[i % kWords.size()] + "-" + std::to_string(i);
}

std::string topic(std::size_t i) {
    return "\x02Welcome\x02 to " + channel(i) + " \x03" + "04,12" +
           kWords[(i * 7) % kWords.size()] + "\x0F talk | rules at https://example.org/" +
           std::to_string(i % 97);
}

void fill(vorn::ChannelListCache& cache, std::size_t channels) {
    cache.mark_channel_list_requested();
    cache.begin_channel_list_receiving();
    for (std::size_t i = 0; i < channels; ++i) {
        cache.receive_channel_list_entry(channel(i), static_cast<std::uint32_t>((i * 7919) % 5000),
                                         topic(i));
    }
    cache.finish_channel_list();
}

// Bytes the allocator has handed out and not taken back.
double heap_in_use() {
    return static_cast<double>(::mallinfo2().uordblks);
}

// Also reports what a full cache holds on the heap, folded copies included
// (zero under a sanitizer, whose allocator does not answer).
void BM_FillChannelList(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    double held = 0;
    for (auto _ : state) {
        const double before = heap_in_use();
        vorn::ChannelListCache cache;
        fill(cache, channels);
        held = heap_in_use() - before;
        benchmark::DoNotOptimize(cache.should_request_channel_list());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
}

void search(benchmark::State& state, const char* query) {
    vorn::ChannelListCache cache;
    fill(cache, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto status = cache.channel_list_status(query);
        benchmark::DoNotOptimize(status.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchEmptyQuery(benchmark::State& state) {
    search(state, "");
}
void BM_SearchShortQuery(benchmark::State& state) {
    search(state, "ca");
}
void BM_SearchRankedQuery(benchmark::State& state) {
    search(state, "#lnx-12");
}

void size(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(smoke() ? 1000 : 100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FillChannelList)->Apply(size);
BENCHMARK(BM_SearchEmptyQuery)->Apply(size);
BENCHMARK(BM_SearchShortQuery)->Apply(size);
BENCHMARK(BM_SearchRankedQuery)->Apply(size);

}  // namespace
BENCHMARK_MAIN();
