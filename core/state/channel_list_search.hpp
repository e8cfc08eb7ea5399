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
#include <memory>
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

// Entries are shared, never changed: a new reply for a channel replaces the
// reference.
using SharedChannelListEntry = std::shared_ptr<const ChannelListEntry>;

// At most `limit` entries matching `query`, best first. `channel_types` are
// the characters that begin channel names on the server; they are skipped
// when ranking a query that does not itself begin with one.
std::vector<ChannelListEntry> filter_channel_entries(
    const std::vector<SharedChannelListEntry>& entries, std::string_view query,
    std::string_view channel_types, std::size_t limit);

}  // namespace vorn
