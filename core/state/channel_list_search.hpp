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
// the text as received, which channel names mostly do not. All four texts
// share one buffer: a list of 100,000 channels is mostly these texts, and
// one allocation each keeps them small and close together.
class ListedChannel {
public:
    explicit ListedChannel(const ChannelListEntry& entry);

    // As sent.
    std::string_view channel() const { return text(0, m_topic_at); }
    std::uint32_t users() const { return m_users; }
    std::string_view topic() const { return text(m_topic_at, m_folded_at); }
    ChannelListEntry entry() const {
        return ChannelListEntry{std::string(channel()), m_users, std::string(topic())};
    }
    // Lower-cased.
    std::string_view folded_name() const {
        return m_name_folded ? text(m_folded_at, m_folded_topic_at) : channel();
    }
    // Without formatting codes, lower-cased.
    std::string_view folded_topic() const {
        return m_topic_folded ? text(m_folded_topic_at, m_texts.size()) : topic();
    }

private:
    std::string_view text(std::size_t from, std::size_t to) const {
        return std::string_view(m_texts).substr(from, to - from);
    }

    // The channel, the topic, then the folded name and topic where they
    // differ.
    std::string m_texts;
    std::uint32_t m_users = 0;
    std::uint32_t m_topic_at = 0;
    std::uint32_t m_folded_at = 0;
    std::uint32_t m_folded_topic_at = 0;
    bool m_name_folded = false;
    bool m_topic_folded = false;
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
