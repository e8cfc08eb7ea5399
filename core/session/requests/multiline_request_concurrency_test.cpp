/*
 * Draws 2000 batch numbers in each of two threads and checks that all 4000 differ.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/session/requests/multiline_request.hpp"

namespace vorn {
namespace {

// Two sessions sending at once still get references of their own.
TEST(MultilineBatchNumbers, AreDistinctAcrossThreads) {
    constexpr int kPerThread = 2000;
    std::vector<std::uint64_t> first(kPerThread);
    std::vector<std::uint64_t> second(kPerThread);
    std::thread a([&] {
        for (auto& n : first) {
            n = next_multiline_batch_number();
        }
    });
    std::thread b([&] {
        for (auto& n : second) {
            n = next_multiline_batch_number();
        }
    });
    a.join();
    b.join();
    // A set drops duplicates, so one repeated number would leave fewer than 4000 entries.
    std::set<std::uint64_t> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 2u * kPerThread);
    // Only a lower bound, as the counter belongs to the whole process.
    EXPECT_GE(*all.begin(), 1u);
}

}  // namespace
}  // namespace vorn
