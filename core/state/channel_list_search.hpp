// The channels of a LIST reply and the search the channel finder runs over
// them.
//
// A short query (under three characters) filters by substring and lists the
// busiest channels first; a longer one matches as a subsequence, the way a
// fuzzy finder does, and ranks exact names, then name prefixes, then
// contiguous matches, then earlier matches. Names and topics are compared
// after full Unicode lower-casing, topics also without their formatting
// codes, so what the user sees is what they can find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One listed channel as the server sent it; the topic keeps its formatting.
struct ChannelListEntry {
    std::string channel;
    std::uint32_t users = 0;
    std::string topic;

    bool operator==(const ChannelListEntry&) const = default;
};

// A listed channel with its name and topic as the search compares them.
// They are folded once, when the entry arrives, instead of on every
// keystroke of a search; a folded text is kept only where it differs from
// the text as received, which channel names mostly do not.
class ListedChannel {
public:
    explicit ListedChannel(ChannelListEntry entry);

    const ChannelListEntry& entry() const { return m_entry; }
    // Lower-cased.
    std::string_view folded_name() const {
        return m_folded_name ? *m_folded_name : m_entry.channel;
    }
    // Without formatting codes, lower-cased.
    std::string_view folded_topic() const {
        return m_folded_topic ? *m_folded_topic : m_entry.topic;
    }

private:
    ChannelListEntry m_entry;
    std::optional<std::string> m_folded_name;
    std::optional<std::string> m_folded_topic;
};

// Listed channels stored side by side; a search reads the runs in order.
using ChannelRun = std::span<const ListedChannel>;

// At most `limit` entries matching `query`, best first. `channel_types` are
// the characters that begin channel names on the server; they are skipped
// when ranking a query that does not itself begin with one.
std::vector<ChannelListEntry> filter_channel_entries(std::span<const ChannelRun> runs,
                                                     std::string_view query,
                                                     std::string_view channel_types,
                                                     std::size_t limit);

}  // namespace vorn
