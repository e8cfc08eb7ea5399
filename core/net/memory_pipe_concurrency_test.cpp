// The pipe between two strands of a multi-threaded pool: a quarter megabyte through a
// small buffer in both directions at once arrives whole and in order.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

#include "core/net/memory_pipe.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

std::string pattern(std::size_t size, char seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(seed + i % 97);
    }
    return out;
}

asio::awaitable<void> write_all_of(PipeWriteSide out, std::string bytes) {
    // Uneven write sizes, so writes and reads split differently.
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 700 + 13) {
        const std::size_t size = std::min(step, bytes.size() - at);
        EXPECT_FALSE(co_await out.write_all(asio::buffer(bytes.data() + at, size)));
    }
    out.shutdown();
}

asio::awaitable<std::string> read_all_of(PipeReadSide in) {
    std::string received;
    std::array<char, 333> chunk{};
    for (;;) {
        const auto outcome = co_await in.read_some(asio::buffer(chunk));
        if (outcome.error) {
            EXPECT_EQ(outcome.error, asio::error::eof);
            co_return received;
        }
        received.append(chunk.data(), outcome.size);
    }
}

TEST(MemoryPipeConcurrency, BothDirectionsAcrossStrands) {
    Runtime runtime(RuntimeOptions{.worker_threads = 4, .blocking_threads = 1});
    auto pipe = make_memory_pipe(runtime.executor(), 64);
    auto [near_in, near_out] = std::move(*pipe.near_end).split();
    auto [far_in, far_out] = std::move(*pipe.far_end).split();
    const std::string from_near = pattern(1 << 18, 'a');
    const std::string from_far = pattern(1 << 18, 'A');
    // Each end's writer and reader share a strand, as a session's do; the two
    // ends run on different strands, so on different threads.
    const auto near_strand = runtime.make_strand();
    const auto far_strand = runtime.make_strand();
    auto near_wrote =
        asio::co_spawn(near_strand, write_all_of(std::move(near_out), from_near), asio::use_future);
    auto far_wrote =
        asio::co_spawn(far_strand, write_all_of(std::move(far_out), from_far), asio::use_future);
    auto near_got = asio::co_spawn(near_strand, read_all_of(std::move(near_in)), asio::use_future);
    EXPECT_EQ(test::run_to_end(far_strand, read_all_of(std::move(far_in))), from_near);
    EXPECT_EQ(near_got.get(), from_far);
    near_wrote.get();
    far_wrote.get();
}

}  // namespace
}  // namespace vorn
