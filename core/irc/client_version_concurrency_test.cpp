// Racing writers and readers of the client version slot: exactly one writer
// wins, and a reader sees either nothing or that writer's whole text.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/irc/client_version.hpp"

namespace vorn {
namespace {

TEST(ClientVersionSlot, OneWriterWinsAndReadersSeeItWhole) {
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    std::atomic<int> winners{0};
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([i, &winners] {
            if (record_client_version_text(std::string(64, static_cast<char>('a' + i)))) {
                winners.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&torn] {
            for (int round = 0; round < 10000; ++round) {
                const auto text = client_version_text();
                if (text && (text->size() != 64 ||
                             text->find_first_not_of(text->front()) != std::string_view::npos)) {
                    torn = true;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners.load(), 1);
    EXPECT_FALSE(torn.load());
    ASSERT_TRUE(client_version_text());
    EXPECT_EQ(client_version_text()->size(), 64u);
}

}  // namespace
}  // namespace vorn
