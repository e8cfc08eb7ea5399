// How fast the line reader's framing turns server bytes into parsed lines,
// fed in the 8192-byte reads the reader makes. The mix is a busy channel's:
// tagged PRIVMSGs and NOTICEs, JOINs and MODE changes, with an occasional
// line of invalid UTF-8 that must be repaired.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/net/line_framer.hpp"
#include "core/net/line_reader.hpp"

namespace {

std::string make_stream() {
    const bool smoke = std::getenv("VORN_BENCH_SMOKE") != nullptr;
    const std::size_t rounds = smoke ? 4 : 4096;
    std::string bytes;
    for (std::size_t i = 0; i < rounds; ++i) {
        const auto n = std::to_string(i % 97);
        bytes += "@time=2024-05-01T12:34:56.789Z;msgid=Yx7fQ" + n + ";account=alice :Alice" + n +
                 "!~alice@user/alice PRIVMSG #vorn-dev :has anyone tried the new build on the "
                 "laptop yet? it starts much faster here\r\n";
        bytes += "@time=2024-05-01T12:34:57.001Z :Bob" + n + "!bob@203.0.113.7 JOIN #vorn-dev\r\n";
        bytes += ":carol!carol@host.example NOTICE #vorn-dev :ok\n";
        if (i % 4 == 0) {
            bytes += ":ChanServ!ChanServ@services. MODE #vorn-dev +ov Alice Bob\r\n";
        }
        if (i % 16 == 0) {
            bytes += ":dave!d@h PRIVMSG #vorn-dev :caf\xe9 au lait\r\n";
        }
    }
    return bytes;
}

void BM_FrameServerLines(benchmark::State& state) {
    const std::string bytes = make_stream();
    std::size_t lines = 0;
    for (auto _ : state) {
        vorn::LineFramer framer;
        for (std::size_t at = 0; at < bytes.size(); at += vorn::kReadBufferBytes) {
            std::string_view read = std::string_view(bytes).substr(at, vorn::kReadBufferBytes);
            while (auto line = framer.next(read)) {
                benchmark::DoNotOptimize(line);
                ++lines;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameServerLines);

}  // namespace

BENCHMARK_MAIN();
