// The channels of a LIST reply as the cache holds them: in arrival order, in
// runs of entries stored side by side, with an index by exact name.
//
// A search reads every channel, so it wants them close together in memory
// rather than one allocation each behind a hash map. A search also runs
// outside the channel list lock; it takes a snapshot that shares the runs,
// and a run that a snapshot may still read is copied before it is changed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/state/channel_list_search.hpp"

namespace vorn {

// Channels per run: a change after a search copies at most this many.
inline constexpr std::size_t kListedChannelRun = 256;

// The runs as they were when it was taken; they never change under it.
class ListedChannelsSnapshot {
public:
    ListedChannelsSnapshot() = default;

    std::vector<ChannelRun> runs() const;

private:
    friend class ListedChannels;
    std::vector<std::shared_ptr<const std::vector<ListedChannel>>> m_runs;
};

class ListedChannels {
public:
    std::size_t size() const { return m_index.size(); }
    bool contains(std::string_view channel) const;

    // Replaces the entry with the same channel name (exact text), or adds it
    // after the others.
    void insert_or_assign(ListedChannel channel);

    ListedChannelsSnapshot snapshot();

private:
    struct Place {
        std::size_t run = 0;
        std::size_t slot = 0;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    struct Run {
        std::shared_ptr<std::vector<ListedChannel>> channels;
        // Handed to a snapshot: copied before the next change.
        bool shared = false;
    };

    std::vector<ListedChannel>& writable(Run& run);

    std::vector<Run> m_runs;
    std::unordered_map<std::string, Place, NameHash, std::equal_to<>> m_index;
};

}  // namespace vorn
