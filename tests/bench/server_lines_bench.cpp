// A session's handling of the largest bursts a server sends: the NAMES of a
// channel of 100,000 members, a WHO of 100,000 rows, a ban list of 10,000
// entries and a netsplit of 5,000 quits, each line parsed and dispatched as
// the session loop does. The "over the caps" runs send twice as much; the
// counters show what the session holds just before the end reply (entries
// kept, heap held for them), and the peak resident size of the process.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/session/lines/channel_replies.hpp"
#include "tests/support/server_line_driver.hpp"

namespace {

using vorn::test::ServerLineDriver;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

// The size, or a hundredth of it at smoke size.
std::size_t sized(std::size_t full) {
    return smoke() ? full / 100 : full;
}

// Bytes the allocator has handed out and not yet taken back, large blocks
// (mapped on their own) included.
double heap_in_use_mib() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double peak_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string nickname(std::size_t i) {
    return "Member" + std::to_string(i);
}

// NAMES lines of 40 entries each, then the end of the listing.
std::vector<std::string> names_burst(std::size_t members) {
    std::vector<std::string> lines;
    for (std::size_t first = 0; first < members; first += 40) {
        std::string line = ":srv 353 me = #big :";
        for (std::size_t i = first; i < std::min(members, first + 40); ++i) {
            line += (i % 10 == 0 ? "@" : "") + nickname(i) + "!user@host" + std::to_string(i) +
                    ".example ";
        }
        lines.push_back(std::move(line));
    }
    lines.push_back(":srv 366 me #big :End of /NAMES list.");
    return lines;
}

std::vector<std::string> who_burst(std::size_t rows) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows; ++i) {
        lines.push_back(":srv 352 me #big user host" + std::to_string(i) + ".example srv " +
                        nickname(i) + (i % 7 == 0 ? " G" : " H") + " :0 Real Name");
    }
    lines.push_back(":srv 315 me #big :End of /WHO list.");
    return lines;
}

std::vector<std::string> ban_burst(std::size_t bans) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < bans; ++i) {
        lines.push_back(":srv 367 me #big *!*@host" + std::to_string(i) +
                        ".example op!o@h 1700000000");
    }
    lines.push_back(":srv 368 me #big :End of channel ban list");
    return lines;
}

std::vector<std::string> netsplit(std::size_t quits) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < quits; ++i) {
        lines.push_back(":" + nickname(i) + "!user@host" + std::to_string(i) +
                        ".example QUIT :hub.example leaf.example");
    }
    return lines;
}

// A session in #big whose member list is known.
void join_big_channel(ServerLineDriver& driver, std::size_t members) {
    driver.feed(":me!m@h JOIN #big");
    driver.feed_burst(names_burst(members));
}

void report(benchmark::State& state, std::size_t lines, std::size_t kept, double held_mib) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["held_MiB"] = held_mib;
    state.counters["peak_MiB"] = peak_resident_mib();
}

// Times a burst (all but its end reply) into a session in #big, reads what
// the session holds before the end reply arrives, then ends the burst.
template <class Held>
void run_burst(benchmark::State& state, const std::vector<std::string>& lines, Held held) {
    const std::vector<std::string> body(lines.begin(), lines.end() - 1);
    std::size_t kept = 0;
    double held_mib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ServerLineDriver driver;
        driver.feed(":me!m@h JOIN #big");
        const double before = heap_in_use_mib();
        state.ResumeTiming();
        driver.feed_burst(body);
        state.PauseTiming();
        kept = held(driver.session());
        held_mib = heap_in_use_mib() - before;
        state.ResumeTiming();
        driver.feed_burst({lines.back()});
    }
    report(state, lines.size(), kept, held_mib);
}

void BM_NamesBurst(benchmark::State& state) {
    run_burst(state, names_burst(sized(static_cast<std::size_t>(state.range(0)))),
              [](const vorn::SessionContext& s) { return s.pending_names.at("#big").size(); });
}

void BM_WhoBurst(benchmark::State& state) {
    run_burst(state, who_burst(sized(static_cast<std::size_t>(state.range(0)))),
              [](const vorn::SessionContext& s) { return s.who_rows.size(); });
}

void BM_BanList(benchmark::State& state) {
    run_burst(
        state, ban_burst(sized(static_cast<std::size_t>(state.range(0)))),
        [](const vorn::SessionContext& s) { return s.pending_mode_lists.begin()->second.size(); });
}

void BM_Netsplit(benchmark::State& state) {
    const std::size_t quits = sized(static_cast<std::size_t>(state.range(0)));
    const auto lines = netsplit(quits);
    std::size_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ServerLineDriver driver;
        join_big_channel(driver, sized(20000));
        state.ResumeTiming();
        events = driver.feed_burst(lines);
    }
    report(state, lines.size(), events, 0);
}

}  // namespace

// The caps, then twice as much as a hostile server would send.
// The session's work runs on a worker thread while the benchmark's waits, so
// wall time is the measure.
BENCHMARK(BM_NamesBurst)->Arg(100000)->Arg(200000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoBurst)->Arg(100000)->Arg(200000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BanList)->Arg(10000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Netsplit)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
