// The session's ignore list read by many threads while it is replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/profile/servers/ignore_list.hpp"

namespace vorn {
namespace {

TEST(SessionIgnoreListConcurrency, ReadersSeeWholeListsWhileWritersReplaceThem) {
    SessionIgnoreList list;
    // Both lists ignore "a" in every channel; only the second ignores "b".
    const std::vector<IgnoreEntry> first = {{"a", ""}};
    const std::vector<IgnoreEntry> second = {{"a", ""}, {"b", ""}};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                list.replace(i % 2 == 0 ? first : second);
                if (!list.is_ignored("A", "#x", Casemapping::Ascii)) {
                    wrong = true;
                }
                (void)list.is_ignored("b", "", Casemapping::Ascii);
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace vorn
