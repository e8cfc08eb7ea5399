// A netsplit as a server's core and journal see it: a large channel whose
// member list arrived whole, then thousands of quits, each turned into its
// lines from the journal's copy of the state, applied to that copy, then
// applied and published one event at a time under the core lock with a
// subscriber listening. The cost per quit must not grow with the size of the
// channel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/state/apply_event.hpp"
#include "core/state/session_core.hpp"
#include "core/state/system_lines.hpp"

namespace {

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

vorn::StoredEvent stored(vorn::SessionEvent::Payload payload) {
    return vorn::StoredEvent{vorn::SessionEvent{std::move(payload)}, {}, false, false, false};
}

std::string nickname(int i) {
    return "Member" + std::to_string(i);
}

void BM_NetsplitThroughApplyEvent(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    const int quits = static_cast<int>(state.range(1));
    std::vector<vorn::Member> list(static_cast<std::size_t>(members));
    for (int i = 0; i < members; ++i) {
        list[static_cast<std::size_t>(i)].nickname = nickname(i);
        list[static_cast<std::size_t>(i)].user = "user";
        list[static_cast<std::size_t>(i)].host = "host" + std::to_string(i) + ".example";
    }
    for (auto _ : state) {
        state.PauseTiming();
        vorn::SessionCore core(vorn::initial_session_state("me", vorn::Casemapping::Rfc1459));
        core.apply_event(stored(vorn::JoinedEvent{"#big"}));
        core.apply_event(stored(vorn::MembersEvent{"#big", list}));
        auto subscribed = core.subscribe(static_cast<std::size_t>(quits) + 1);
        vorn::CoreState taken = vorn::make_core_state(core.state_snapshot());
        state.ResumeTiming();
        // Every fifth member quits, spread over the whole list; as in the
        // journal, each quit's lines are made before it is applied.
        for (int q = 0; q < quits; ++q) {
            auto quit = stored(
                vorn::MemberQuitEvent{nickname((q * 5) % members), "*.net *.split", {"#big"}});
            benchmark::DoNotOptimize(vorn::build_system_lines(taken, quit.event));
            vorn::apply_to_state(taken, quit);
            core.apply_event(std::move(quit));
        }
        benchmark::DoNotOptimize(core.subscriber_count());
    }
    state.SetItemsProcessed(state.iterations() * quits);
}

void arguments(benchmark::internal::Benchmark* benchmark) {
    if (smoke()) {
        benchmark->Args({1000, 200});
    } else {
        benchmark->Args({10000, 2000})->Args({40000, 8000});
    }
}

BENCHMARK(BM_NetsplitThroughApplyEvent)->Apply(arguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
