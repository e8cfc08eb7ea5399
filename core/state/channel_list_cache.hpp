// One session attempt's copy of the server's channel list (the LIST replies),
// the state of the current LIST request and what the server said about
// listing (SAFELIST, CHANTYPES).
//
// The session fills the cache from replies 321, 322 and 323 and from its
// ISUPPORT tokens; the channel-list commands ask whether a new LIST is due,
// mark and unmark requests and search the list. Everyone shares one cache
// through the session handle, behind the channel list lock. A search takes a
// snapshot of the channels under the lock, one reference per run of them, and
// filters and ranks up to 100,000 channels after releasing it: a large search
// never holds up the session's handling of server lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/state/channel_list_search.hpp"
#include "core/state/listed_channels.hpp"

namespace vorn {

// Where the current LIST request stands; "in flight" is Requested or
// Receiving.
enum class ChannelListState { Idle, Requested, Receiving, Updated };

// "idle", "requested", "receiving", "updated".
std::string_view to_text(ChannelListState state);

bool channel_list_in_flight(ChannelListState state);

inline constexpr std::size_t kChannelListCapacity = 100000;
inline constexpr std::size_t kChannelListSearchLimit = 150;
inline constexpr std::string_view kDefaultChannelTypes = "#&";
// A request without progress for longer than this is reported as stalled.
inline constexpr std::chrono::seconds kChannelListStallAfter{10};
// A request still in flight after this long may be sent again.
inline constexpr std::chrono::seconds kChannelListRetryAfter{120};
// A finished list is refreshed after this long.
inline constexpr std::chrono::seconds kChannelListRefreshAfter{300};

using MonotonicInstant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicInstant()>;

// Reads std::chrono::steady_clock.
MonotonicClock system_monotonic_clock();

// The result of a search, fields in the order of their JSON form.
struct ChannelListStatus {
    ChannelListState status = ChannelListState::Idle;
    std::uint64_t total = 0;  // channels in the cache, not matches
    bool supports_list = false;
    bool connected = true;
    bool stalled = false;
    std::optional<std::uint64_t> updated_seconds_ago;  // only while Updated
    std::vector<ChannelListEntry> entries;             // best matches first

    bool operator==(const ChannelListStatus&) const = default;
};

// The record behind the lock.
struct ChannelListRecord {
    std::string channel_types{kDefaultChannelTypes};
    MonotonicInstant changed_at;
    ListedChannels entries;
    bool safelist = false;
    // A request started: its first entry (or its end) replaces the old list.
    bool replace_pending = false;
    bool completed = false;
    ChannelListState state = ChannelListState::Idle;
};

// Sets the state and stamps the time of the change.
void set_channel_list_state(ChannelListRecord& record, ChannelListState state,
                            MonotonicInstant now);

// The channel, user count and topic of a 322 reply, given its parameters with
// our own nickname first; none with fewer than three parameters. A user count
// that is not an unsigned 32-bit decimal number reads as 0.
std::optional<ChannelListEntry> channel_list_reply_entry(const std::vector<std::string>& params);

class ChannelListCache {
public:
    // Every timing is read from `clock`; the cache counts as changed at its
    // creation.
    explicit ChannelListCache(MonotonicClock clock = system_monotonic_clock());
    ChannelListCache(const ChannelListCache&) = delete;
    ChannelListCache& operator=(const ChannelListCache&) = delete;

    // SAFELIST is only ever raised; given types (possibly empty) replace the
    // channel-type characters.
    void set_channel_list_support(bool supports, std::optional<std::string_view> types);

    // Whether a LIST is due now (for a request the user did not force).
    bool should_request_channel_list();

    // Just before "LIST" is sent.
    void mark_channel_list_requested();

    // When sending "LIST" failed: a request that got no reply is withdrawn.
    void cancel_channel_list_request();

    // Reply 321.
    void begin_channel_list_receiving();

    // Reply 322; ignored unless a request is in flight.
    void receive_channel_list_entry(std::string channel, std::uint32_t users, std::string topic);

    // Reply 323.
    void finish_channel_list();

    // The cache's status with at most kChannelListSearchLimit matches of
    // `query`, best first.
    ChannelListStatus channel_list_status(std::string_view query);

private:
    PoisoningLock<ChannelListRecord>::Guard lock_record();

    MonotonicClock m_clock;
    PoisoningLock<ChannelListRecord> m_record;
};

// A new, empty cache for a session attempt.
std::shared_ptr<ChannelListCache> new_channel_list_cache(
    MonotonicClock clock = system_monotonic_clock());

}  // namespace vorn
