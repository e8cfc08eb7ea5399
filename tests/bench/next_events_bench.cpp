// Writing a full poll reply: 256 "message" envelopes with 400-byte texts, the
// largest reply a poll sends, beside a plain copy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/forms/session_event_json.hpp"

namespace {

constexpr std::size_t kEnvelopes = 256;
constexpr std::size_t kTextBytes = 400;

// The envelopes differ only in number, sender, time, message id and one flag. Their numbers run
// from 1000 to 1255.
vorn::NextEvents full_reply() {
    std::string text;
    while (text.size() < kTextBytes) {
        text += "the quick brown fox jumps over the lazy dog, caf\xC3\xA9 ";
    }
    // The phrase is 51 bytes, so the loop stops at 408, and this drops the last 8. The cut falls
    // right after "dog" in the eighth copy, so no two-byte é is split and the text stays valid
    // UTF-8.
    text.resize(kTextBytes);
    vorn::NextEvents::Events events;
    for (std::size_t i = 0; i < kEnvelopes; ++i) {
        vorn::MessageEvent message{"sender" + std::to_string(i % 7),
                                   "#channel",
                                   text,
                                   1700000000000 + static_cast<std::int64_t>(i),
                                   "msgid-" + std::to_string(i),
                                   false};
        // The message is moved in, but each one holds its own copy of the text, since `text` is
        // reused every round.
        events.events.push_back(vorn::EventEnvelope{
            1000 + i,
            vorn::StoredEvent{vorn::SessionEvent{std::move(message)}, static_cast<std::int64_t>(i),
                              false, i % 5 == 0, false},
            {}});
    }
    return vorn::NextEvents{std::move(events)};
}

// Writes the reply once just to measure it, so the byte counts include the JSON around the texts.
std::size_t reply_size(const vorn::NextEvents& reply) {
    vorn::json::Writer writer;
    vorn::write_next_events(reply, writer);
    return writer.text().size();
}

void BM_WriteNextEvents(benchmark::State& state) {
    const vorn::NextEvents reply = full_reply();
    for (auto _ : state) {
        // A new writer each time, so growing its buffer from empty is part of the measured cost.
        vorn::json::Writer writer;
        vorn::write_next_events(reply, writer);
        std::string text = writer.take();
        benchmark::DoNotOptimize(text.data());
    }
    // Evaluated after the timed loop, so this extra write is not measured.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_size(reply)));
}
BENCHMARK(BM_WriteNextEvents);

// The baseline pays for allocating and zero-filling the string as well as the copy.
void BM_MemcpyOfReplySize(benchmark::State& state) {
    const std::size_t size = reply_size(full_reply());
    const std::vector<char> source(size, 'x');
    for (auto _ : state) {
        // A fresh buffer each time, as the writer's reply is.
        std::string copy(size, '\0');
        std::memcpy(copy.data(), source.data(), size);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_MemcpyOfReplySize);

}  // namespace

BENCHMARK_MAIN();
