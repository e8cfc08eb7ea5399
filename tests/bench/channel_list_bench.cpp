// A large network's channel list: 100,000 LIST replies taken into a session's
// cache, then searched the way the channel finder does while the user types,
// with an empty, a short and a ranked query, and the memory the full cache
// holds. Each search has a baseline beside it: the plainest search that gives
// the same result shape over the same channels, folded once into a flat
// vector, so the real search reads as a ratio to it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One channel as the baseline holds it: what the server sent and its folded
// name and topic, side by side in one vector.
struct FoldedChannel {
    vorn::ChannelListEntry entry;
    std::string name;
    std::string topic;
};

std::vector<FoldedChannel> folded_channels(std::size_t channels) {
    std::vector<FoldedChannel> out;
    out.reserve(channels);
    for (std::size_t i = 0; i < channels; ++i) {
        const vorn::ListedChannel listed(vorn::ChannelListEntry{
            channel(i), static_cast<std::uint32_t>((i * 7919) % 5000), topic(i)});
        out.push_back(FoldedChannel{listed.entry(), std::string(listed.folded_name()),
                                    std::string(listed.folded_topic())});
    }
    return out;
}

struct Match {
    const FoldedChannel* channel = nullptr;
    std::size_t position = 0;
};

// The best kChannelListSearchLimit of `matches` under `better`, copied out
// the way the real search returns them.
template <typename Better>
std::vector<vorn::ChannelListEntry> best(std::vector<Match>& matches, Better better) {
    const auto kept =
        static_cast<std::ptrdiff_t>(std::min(vorn::kChannelListSearchLimit, matches.size()));
    std::partial_sort(matches.begin(), matches.begin() + kept, matches.end(), better);
    std::vector<vorn::ChannelListEntry> out;
    out.reserve(static_cast<std::size_t>(kept));
    for (auto it = matches.begin(); it != matches.begin() + kept; ++it) {
        out.push_back(it->channel->entry);
    }
    return out;
}

bool busier(const Match& a, const Match& b) {
    if (a.channel->entry.users != b.channel->entry.users) {
        return a.channel->entry.users > b.channel->entry.users;
    }
    return a.channel->entry.channel < b.channel->entry.channel;
}

std::vector<vorn::ChannelListEntry> plain_substring_search(
    const std::vector<FoldedChannel>& channels, std::string_view query) {
    std::vector<Match> matches;
    for (const auto& folded : channels) {
        if (folded.name.find(query) != std::string::npos ||
            folded.topic.find(query) != std::string::npos) {
            matches.push_back(Match{&folded});
        }
    }
    return best(matches, busier);
}

std::optional<std::size_t> plain_subsequence_end(std::string_view text, std::string_view query) {
    std::size_t matched = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == query[matched] && ++matched == query.size()) {
            return at;
        }
    }
    return std::nullopt;
}

std::vector<vorn::ChannelListEntry> plain_subsequence_search(
    const std::vector<FoldedChannel>& channels, std::string_view query) {
    std::vector<Match> matches;
    for (const auto& folded : channels) {
        const auto in_name = plain_subsequence_end(folded.name, query);
        const auto in_topic = plain_subsequence_end(folded.topic, query);
        if (in_name || in_topic) {
            matches.push_back(
                Match{&folded, std::min(in_name.value_or(SIZE_MAX), in_topic.value_or(SIZE_MAX))});
        }
    }
    return best(matches, [](const Match& a, const Match& b) {
        return a.position != b.position ? a.position < b.position : busier(a, b);
    });
}

template <typename Search>
void baseline(benchmark::State& state, const char* query, Search plain_search) {
    const auto channels = folded_channels(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto entries = plain_search(channels, query);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BaselineEmptyQuery(benchmark::State& state) {
    baseline(state, "", plain_substring_search);
}
void BM_BaselineShortQuery(benchmark::State& state) {
    baseline(state, "ca", plain_substring_search);
}
void BM_BaselineRankedQuery(benchmark::State& state) {
    baseline(state, "#lnx-12", plain_subsequence_search);
}

void size(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(smoke() ? 1000 : 100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FillChannelList)->Apply(size);
BENCHMARK(BM_SearchEmptyQuery)->Apply(size);
BENCHMARK(BM_SearchShortQuery)->Apply(size);
BENCHMARK(BM_SearchRankedQuery)->Apply(size);
BENCHMARK(BM_BaselineEmptyQuery)->Apply(size);
BENCHMARK(BM_BaselineShortQuery)->Apply(size);
BENCHMARK(BM_BaselineRankedQuery)->Apply(size);

}  // namespace
BENCHMARK_MAIN();
