// Member tables under the loads that matter: gathering a large channel's
// NAMES reply, and a netsplit in which thousands of members quit, each quit
// first asking which channels held the member and then removing it
// everywhere. Both must stay linear in the number of members.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/irc/member_tables.hpp"
#include "core/irc/names_reply.hpp"

namespace {

constexpr auto kMapping = vorn::Casemapping::Rfc1459;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

std::string names_text(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        const std::string number = std::to_string(i);
        if (i % 10 == 0) {
            text.push_back('@');
        }
        text.append("Member")
            .append(number)
            .append("!user@host")
            .append(number)
            .append(".example ");
    }
    return text;
}

void BM_GatherNames(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    const vorn::ServerSupport support;
    // A NAMES reply comes in lines of a few dozen entries.
    std::vector<std::string> lines;
    for (int i = 0; i < members; i += 40) {
        lines.push_back(names_text(i, 40));
    }
    for (auto _ : state) {
        vorn::MemberList list(kMapping);
        for (const auto& line : lines) {
            vorn::parse_names_list(support, list, line, 100000 - list.size());
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * members);
}

void BM_Netsplit(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    const int channels = 10;
    const vorn::ServerSupport support;
    vorn::NameTable joined;
    for (int c = 0; c < channels; ++c) {
        joined.emplace("#c" + std::to_string(c), "#C" + std::to_string(c));
    }
    for (auto _ : state) {
        state.PauseTiming();
        vorn::MemberTables tables;
        for (const auto& [folded, name] : joined) {
            vorn::MemberList& list = tables[folded];
            vorn::parse_names_list(support, list, names_text(0, members), 100000);
        }
        state.ResumeTiming();
        // Half of every channel splits off.
        for (int i = 0; i < members; i += 2) {
            std::string nickname = "member";
            nickname.append(std::to_string(i));
            benchmark::DoNotOptimize(
                vorn::channels_with_member(tables, joined, kMapping, nickname));
            vorn::track_member_event(tables, kMapping,
                                     {vorn::MemberQuitEvent{nickname, "split", {}}});
        }
        benchmark::DoNotOptimize(tables.size());
    }
    state.SetItemsProcessed(state.iterations() * (members / 2));
}

void Sizes(benchmark::internal::Benchmark* bench) {
    if (smoke()) {
        bench->Arg(200);
    } else {
        bench->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000);
    }
}

}  // namespace

BENCHMARK(BM_GatherNames)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Netsplit)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
