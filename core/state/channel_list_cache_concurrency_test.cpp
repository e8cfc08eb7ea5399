#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/state/channel_list_cache.hpp"

namespace vorn {
namespace {

constexpr int kRounds = 40;
constexpr std::uint32_t kChannels = 400;

std::string round_topic(int round) {
    return "round " + std::to_string(round);
}

int round_of(const ChannelListEntry& entry) {
    return std::stoi(entry.topic.substr(6));
}

// The session: one full listing per round, each channel's topic naming the round.
void fill(ChannelListCache& cache) {
    for (int round = 1; round <= kRounds; ++round) {
        cache.mark_channel_list_requested();
        cache.begin_channel_list_receiving();
        for (std::uint32_t i = 0; i < kChannels; ++i) {
            cache.receive_channel_list_entry("#c" + std::to_string(i), i, round_topic(round));
        }
        cache.finish_channel_list();
    }
}

// What one searcher saw that it should not have.
struct Findings {
    int searches = 0;
    int mixed_rounds = 0;
    int rounds_going_back = 0;
    int short_updated_lists = 0;
    int unordered = 0;
    int last_round = 0;
};

void search_until(ChannelListCache& cache, const std::atomic<bool>& done, Findings& findings) {
    const char* queries[] = {"", "c1", "#c12", "round"};
    bool last_pass = false;
    while (!last_pass) {
        last_pass = done.load();
        const bool busiest_first = findings.searches % 4 == 0;
        const auto status = cache.channel_list_status(queries[findings.searches % 4]);
        ++findings.searches;
        if (status.status == ChannelListState::Updated && status.total != kChannels) {
            ++findings.short_updated_lists;
        }
        for (std::size_t i = 0; i < status.entries.size(); ++i) {
            if (round_of(status.entries[i]) != round_of(status.entries[0])) {
                ++findings.mixed_rounds;
            }
            if (busiest_first && i > 0 && status.entries[i - 1].users < status.entries[i].users) {
                ++findings.unordered;
            }
        }
        if (!status.entries.empty()) {
            const int round = round_of(status.entries[0]);
            findings.rounds_going_back += round < findings.last_round ? 1 : 0;
            findings.last_round = round;
        }
    }
}

// The session fills the list while the commands search it, ask whether a
// request is due and withdraw requests, and ISUPPORT arrives: every search
// sees one whole listing, never a mix of two, and never an older one again.
TEST(ChannelListCacheConcurrency, SearchesSeeWholeListingsWhileTheSessionFills) {
    const auto cache = new_channel_list_cache();
    std::atomic<bool> done{false};
    std::vector<Findings> findings(3);
    std::vector<std::thread> threads;
    for (auto& mine : findings) {
        threads.emplace_back([&] { search_until(*cache, done, mine); });
    }
    threads.emplace_back([&] {
        while (!done.load()) {
            if (cache->should_request_channel_list()) {
                cache->mark_channel_list_requested();
            }
            cache->cancel_channel_list_request();
            cache->set_channel_list_support(false, "#&");
        }
    });
    fill(*cache);
    done.store(true);
    for (auto& thread : threads) {
        thread.join();
    }

    for (const auto& mine : findings) {
        EXPECT_GT(mine.searches, 0);
        EXPECT_EQ(mine.mixed_rounds, 0);
        EXPECT_EQ(mine.rounds_going_back, 0);
        EXPECT_EQ(mine.short_updated_lists, 0);
        EXPECT_EQ(mine.unordered, 0);
    }
    // A withdrawn request may have cost a round; a listing after the race
    // still replaces the whole list.
    cache->mark_channel_list_requested();
    cache->receive_channel_list_entry("#last", 1, round_topic(kRounds + 1));
    cache->finish_channel_list();
    const auto final_status = cache->channel_list_status("");
    EXPECT_EQ(final_status.status, ChannelListState::Updated);
    EXPECT_EQ(final_status.entries,
              (std::vector<ChannelListEntry>{{"#last", 1, round_topic(kRounds + 1)}}));
}

}  // namespace
}  // namespace vorn
