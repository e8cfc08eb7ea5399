// The channel-list cache's state machine, its timing rules and its status.
#include "core/state/channel_list_cache.hpp"

#include <utility>

namespace vorn {
namespace {

// An unsigned 32-bit decimal number, digits only; anything else reads as 0.
std::uint32_t read_user_count(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so before each multiplication the value is at most 4294967295
        // and the 64-bit accumulator cannot wrap, however long the text is. "4294967296" becomes 0
        // at its tenth digit, while "007" reads as 7.
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Whole seconds from `since` to `now`, never negative.
std::uint64_t whole_seconds(MonotonicInstant since, MonotonicInstant now) {
    // A negative difference cast to unsigned would become a huge age.
    if (now <= since) {
        return 0;
    }
    // The cast drops the fraction: 1999 ms counts as 1 second.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

}  // namespace

std::string_view to_text(ChannelListState state) {
    switch (state) {
        case ChannelListState::Idle:
            return "idle";
        case ChannelListState::Requested:
            return "requested";
        case ChannelListState::Receiving:
            return "receiving";
        case ChannelListState::Updated:
            return "updated";
    }
    return "idle";
}

bool channel_list_in_flight(ChannelListState state) {
    return state == ChannelListState::Requested || state == ChannelListState::Receiving;
}

MonotonicClock system_monotonic_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

void set_channel_list_state(ChannelListRecord& record, ChannelListState state,
                            MonotonicInstant now) {
    record.state = state;
    // Stamped even when the state stays the same, so each entry received restarts the stall and
    // retry waits.
    record.changed_at = now;
}

std::optional<ChannelListEntry> channel_list_reply_entry(const std::vector<std::string>& params) {
    if (params.size() < 3) {
        return std::nullopt;
    }
    return ChannelListEntry{params[1], read_user_count(params[2]),
                            params.size() > 3 ? params[3] : std::string()};
}

ChannelListCache::ChannelListCache(MonotonicClock clock)
    : m_clock(std::move(clock)), m_record(kChannelListLockPoisoned) {
    // A default time point is the clock's epoch, so without this stamp the first elapsed time
    // would be meaningless.
    lock_record()->changed_at = m_clock();
}

// Each method that touches the record holds this guard until its scope ends. An exception that
// escapes meanwhile poisons the lock, and later calls then throw FatalError.
PoisoningLock<ChannelListRecord>::Guard ChannelListCache::lock_record() {
    return m_record.lock();
}

void ChannelListCache::set_channel_list_support(bool supports,
                                                std::optional<std::string_view> types) {
    auto record = lock_record();
    record->safelist = record->safelist || supports;
    if (types) {
        record->channel_types = std::string(*types);
    }
}

bool ChannelListCache::should_request_channel_list() {
    auto record = lock_record();
    const auto elapsed = m_clock() - record->changed_at;
    switch (record->state) {
        case ChannelListState::Idle:
            // Age and earlier listings do not count here, so a withdrawn request makes a LIST due
            // again only with SAFELIST.
            return record->safelist;
        case ChannelListState::Requested:
        case ChannelListState::Receiving:
            // The comparison is strict: with either flag set, 120000 ms is not yet due and 120001
            // ms is. The time runs from the last progress, so a slow listing that still delivers
            // entries is not requested again.
            return elapsed > kChannelListRetryAfter && (record->safelist || record->completed);
        case ChannelListState::Updated:
            // Neither flag is needed, because Updated is reached only through a finished listing.
            return elapsed > kChannelListRefreshAfter;
    }
    return false;
}

void ChannelListCache::mark_channel_list_requested() {
    auto record = lock_record();
    const auto now = m_clock();
    // Going back to Requested and setting replace_pending here would make the next entry discard
    // those that already arrived. Only the waiting time starts afresh.
    if (record->state == ChannelListState::Receiving) {
        record->changed_at = now;
        return;
    }
    set_channel_list_state(*record, ChannelListState::Requested, now);
    record->replace_pending = true;
}

void ChannelListCache::cancel_channel_list_request() {
    auto record = lock_record();
    if (record->state != ChannelListState::Requested) {
        return;
    }
    set_channel_list_state(*record, ChannelListState::Idle, m_clock());
    // The old entries were never removed, so they stay searchable although the state is now Idle.
    record->replace_pending = false;
}

void ChannelListCache::begin_channel_list_receiving() {
    auto record = lock_record();
    // The old list is left alone here; replace_pending stays set until an entry or the end
    // arrives.
    if (channel_list_in_flight(record->state)) {
        set_channel_list_state(*record, ChannelListState::Receiving, m_clock());
    }
}

void ChannelListCache::receive_channel_list_entry(std::string channel, std::uint32_t users,
                                                  std::string topic) {
    // Built before the lock; the replaced list is freed after it.
    ListedChannel entry(ChannelListEntry{std::move(channel), users, std::move(topic)});
    // Locals are destroyed in reverse order, so this must stay declared above the guard for the
    // lock to be released first.
    ListedChannels replaced;
    auto record = lock_record();
    if (!channel_list_in_flight(record->state)) {
        return;
    }
    // Also takes Requested straight to Receiving when no 321 came. It runs before the capacity
    // check, so a dropped entry still counts as progress.
    set_channel_list_state(*record, ChannelListState::Receiving, m_clock());
    if (record->replace_pending) {
        record->replace_pending = false;
        std::swap(replaced, record->entries);
    }
    auto& entries = record->entries;
    // A full cache drops new names but still updates the channels it holds.
    if (entries.size() >= kChannelListCapacity && !entries.contains(entry.channel())) {
        return;
    }
    entries.insert_or_assign(std::move(entry));
}

void ChannelListCache::finish_channel_list() {
    ListedChannels replaced;
    auto record = lock_record();
    if (!channel_list_in_flight(record->state)) {
        return;
    }
    set_channel_list_state(*record, ChannelListState::Updated, m_clock());
    // Still pending means that no entry came, so the server's list is empty and the old one must
    // go.
    if (record->replace_pending) {
        std::swap(replaced, record->entries);
    }
    record->replace_pending = false;
    record->completed = true;
}

ChannelListStatus ChannelListCache::channel_list_status(std::string_view query) {
    ChannelListStatus status;
    ListedChannelsSnapshot snapshot;
    std::string types;
    {
        auto record = lock_record();
        const auto now = m_clock();
        const auto elapsed = now - record->changed_at;
        status.status = record->state;
        status.total = record->entries.size();
        status.supports_list = record->safelist;
        status.connected = true;
        status.stalled = channel_list_in_flight(record->state) && elapsed > kChannelListStallAfter;
        if (record->state == ChannelListState::Updated) {
            status.updated_seconds_ago = whole_seconds(record->changed_at, now);
        }
        snapshot = record->entries.snapshot();
        // Copied because set_channel_list_support may replace the string once the lock is
        // released.
        types = record->channel_types;
    }
    status.entries = filter_channel_entries(snapshot.runs(), query, types, kChannelListSearchLimit);
    return status;
}

std::shared_ptr<ChannelListCache> new_channel_list_cache(MonotonicClock clock) {
    return std::make_shared<ChannelListCache>(std::move(clock));
}

}  // namespace vorn
