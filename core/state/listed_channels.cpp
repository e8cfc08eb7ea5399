// Arrival-order storage of listed channels with copy-on-write snapshots.
#include "core/state/listed_channels.hpp"

#include <utility>

namespace vorn {

std::vector<ChannelRun> ListedChannelsSnapshot::runs() const {
    std::vector<ChannelRun> out;
    out.reserve(m_runs.size());
    for (const auto& run : m_runs) {
        out.emplace_back(*run);
    }
    return out;
}

bool ListedChannels::contains(std::string_view channel) const {
    return m_index.find(channel) != m_index.end();
}

std::vector<ListedChannel>& ListedChannels::writable(Run& run) {
    if (run.shared) {
        auto copy = std::make_shared<std::vector<ListedChannel>>();
        // Room for a whole run is reserved before copying, so appending to a part-filled run later
        // does not reallocate it.
        copy->reserve(kListedChannelRun);
        copy->assign(run.channels->begin(), run.channels->end());
        run.channels = std::move(copy);
        run.shared = false;
    }
    return *run.channels;
}

void ListedChannels::insert_or_assign(ListedChannel channel) {
    if (const auto held = m_index.find(channel.channel()); held != m_index.end()) {
        writable(m_runs[held->second.run])[held->second.slot] = std::move(channel);
        return;
    }
    // Entries are never removed, so only the last run can be part full and each stored Place stays
    // valid. Testing for a full run first also avoids copying one that takes no more.
    if (m_runs.empty() || m_runs.back().channels->size() == kListedChannelRun) {
        auto fresh = std::make_shared<std::vector<ListedChannel>>();
        fresh->reserve(kListedChannelRun);
        m_runs.push_back(Run{std::move(fresh)});
    }
    auto& last = writable(m_runs.back());
    // The name is read before the entry is moved from, and the slot is the size before the append:
    // the 257th distinct name gets run 1, slot 0.
    m_index.emplace(std::string(channel.channel()), Place{m_runs.size() - 1, last.size()});
    last.push_back(std::move(channel));
}

ListedChannelsSnapshot ListedChannels::snapshot() {
    ListedChannelsSnapshot out;
    out.m_runs.reserve(m_runs.size());
    for (auto& run : m_runs) {
        // The mark outlives the snapshot; only the copy in writable() clears it.
        run.shared = true;
        out.m_runs.push_back(run.channels);
    }
    return out;
}

}  // namespace vorn
