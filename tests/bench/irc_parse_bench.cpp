// How fast server lines become messages with folded names, against the
// ceiling of merely finding the line ends in the same buffer.
//
// The mix is what a busy channel sends: tagged PRIVMSGs, JOINs, NAMES
// replies and MODE changes. Each line is parsed and the names the session
// compares (channel, sender, every nickname of a NAMES reply) are folded.
// BM_ParseViewAndFoldInto is the reader's fast path: each line into one
// reused MessageView, each name folded into one reused string, no allocation
// once warm. BM_ParseIntoAndFold reuses one owning Message but folds into a
// new string per name; BM_ParseAndFold builds a fresh Message per line.
// BM_FindLineEnds is the memchr ceiling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/irc/casemap.hpp"
#include "core/irc/message.hpp"

namespace {

std::string make_buffer() {
    const bool smoke = std::getenv("VORN_BENCH_SMOKE") != nullptr;
    const std::size_t rounds = smoke ? 4 : 4096;
    std::string buffer;
    for (std::size_t i = 0; i < rounds; ++i) {
        const auto n = std::to_string(i % 97);
        buffer += "@time=2024-05-01T12:34:56.789Z;msgid=Yx7fQ" + n + ";account=alice :Alice" + n +
                  "!~alice@user/alice PRIVMSG #Vorn-Dev :has anyone tried the new build on the "
                  "laptop yet? it starts much faster here\r\n";
        buffer += "@time=2024-05-01T12:34:57.001Z :Bob" + n + "!bob@203.0.113.7 JOIN #vorn-dev\r\n";
        buffer += "@time=2024-05-01T12:34:57.120Z;msgid=Zq2" + n +
                  " :carol!carol@host.example NOTICE #Vorn-Dev :ok\r\n";
        if (i % 8 == 0) {
            buffer +=
                ":irc.example.net 353 me = #Vorn-Dev :@Alice +Bob carol dave[away] Eve^ "
                "frank gina_ Harry hugo ivan Jules kim Lena mike Nora oscar Pat quinn "
                "rose Sam tara Uma victor\r\n";
        }
        if (i % 4 == 0) {
            buffer += ":ChanServ!ChanServ@services. MODE #Vorn-Dev +ov Alice Bob\r\n";
        }
    }
    return buffer;
}

// Folds the names of `message` with `fold`, which returns the folded size.
template <class MessageLike, class Fold>
std::size_t fold_names_with(const MessageLike& message, Fold&& fold) {
    std::size_t folded = 0;
    const std::string_view source = message.source;
    folded += fold(source.substr(0, source.find('!')));
    if (message.command == "353" && message.params.size() >= 4) {
        folded += fold(message.params[2]);
        std::string_view names = message.params[3];
        while (!names.empty()) {
            const auto space = names.find(' ');
            auto name = names.substr(0, space);
            name.remove_prefix(std::min(name.find_first_not_of("@+"), name.size()));
            folded += fold(name);
            names.remove_prefix(space == std::string_view::npos ? names.size() : space + 1);
        }
    } else if (!message.params.empty()) {
        folded += fold(message.params[0]);
    }
    return folded;
}

constexpr auto kMapping = vorn::Casemapping::Rfc1459;

std::size_t fold_names(const vorn::Message& message) {
    return fold_names_with(
        message, [](std::string_view name) { return vorn::casefold(name, kMapping).size(); });
}

// Calls `handle` with every line of the buffer, without its LF.
template <class Handle>
void for_each_line(std::string_view buffer, Handle&& handle) {
    while (!buffer.empty()) {
        const auto end = buffer.find('\n');
        handle(buffer.substr(0, end));
        buffer.remove_prefix(end == std::string_view::npos ? buffer.size() : end + 1);
    }
}

// A fresh message per line, as parse_message returns it.
void BM_ParseAndFold(benchmark::State& state) {
    const std::string buffer = make_buffer();
    for (auto _ : state) {
        std::size_t folded = 0;
        for_each_line(buffer, [&](std::string_view line) {
            if (const auto message = vorn::parse_message(line)) {
                folded += fold_names(*message);
            }
        });
        benchmark::DoNotOptimize(folded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ParseAndFold);

// One message reused line after line, as a session's reader can.
void BM_ParseIntoAndFold(benchmark::State& state) {
    const std::string buffer = make_buffer();
    vorn::Message message;
    for (auto _ : state) {
        std::size_t folded = 0;
        for_each_line(buffer, [&](std::string_view line) {
            if (vorn::parse_message_into(line, message)) {
                folded += fold_names(message);
            }
        });
        benchmark::DoNotOptimize(folded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ParseIntoAndFold);

// One view and one fold buffer reused line after line.
void BM_ParseViewAndFoldInto(benchmark::State& state) {
    const std::string buffer = make_buffer();
    vorn::MessageView view;
    std::string folded_name;
    const auto fold = [&](std::string_view name) {
        vorn::casefold_into(name, kMapping, folded_name);
        return folded_name.size();
    };
    for (auto _ : state) {
        std::size_t folded = 0;
        for_each_line(buffer, [&](std::string_view line) {
            if (vorn::parse_message_view(line, view)) {
                folded += fold_names_with(view, fold);
            }
        });
        benchmark::DoNotOptimize(folded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ParseViewAndFoldInto);

void BM_FindLineEnds(benchmark::State& state) {
    const std::string buffer = make_buffer();
    for (auto _ : state) {
        const char* at = buffer.data();
        const char* const end = buffer.data() + buffer.size();
        std::size_t lines = 0;
        while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
            at = static_cast<const char*>(found) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_FindLineEnds);

}  // namespace

BENCHMARK_MAIN();
