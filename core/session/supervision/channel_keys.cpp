/*
 * Moves channel keys through two lists: `pending` holds joins not yet answered, `keys` the known
 * ones, and a confirmed join carries its entry from the first to the second. An old entry of a
 * channel is erased before a new one is pushed, so through these methods each list holds at most
 * one entry per channel while the casemapping stays the same. build_rejoin_list merges the channel
 * names first and then reads the known keys under the lock.
 */
#include "core/session/supervision/channel_keys.hpp"

#include <algorithm>
#include <utility>

#include "core/irc/name_collections.hpp"

namespace vorn {
namespace {

// Removing an entry moves its SecretBuffer out and lets it wipe itself.
void erase_entry(std::vector<ChannelKeyEntry>& entries, std::size_t index) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool erase_first(std::vector<ChannelKeyEntry>& entries, Casemapping mapping,
                 std::string_view channel) {
    if (const auto index = find_channel_entry(mapping, entries, channel)) {
        erase_entry(entries, *index);
        return true;
    }
    return false;
}

bool contains_name(const std::vector<std::string>& names, std::string_view name,
                   Casemapping mapping) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return names_equal(entry, name, mapping); });
}

}  // namespace

std::optional<std::size_t> find_channel_entry(Casemapping mapping,
                                              const std::vector<ChannelKeyEntry>& entries,
                                              std::string_view channel) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (names_equal(entries[i].channel, channel, mapping)) {
            return i;
        }
    }
    return std::nullopt;
}

void ChannelKeys::remember_join_key(std::string_view channel, std::string_view key) {
    erase_first(pending, casemapping, channel);
    pending.push_back({std::string(channel), SecretBuffer(key)});
}

void ChannelKeys::forget_join_key(std::string_view channel) {
    erase_first(pending, casemapping, channel);
}

void ChannelKeys::confirm_join_key(std::string_view channel) {
    const auto index = find_channel_entry(casemapping, pending, channel);
    if (!index) {
        return;
    }
    // The entry is moved out before its slot is erased, because erasing shifts the later entries
    // down and the index would then name another entry or the end.
    ChannelKeyEntry confirmed = std::move(pending[*index]);
    erase_entry(pending, *index);
    erase_first(keys, casemapping, channel);
    if (!confirmed.key.empty()) {
        keys.push_back(std::move(confirmed));
    }
}

void ChannelKeys::forget_channel_key(std::string_view channel) {
    erase_first(pending, casemapping, channel);
    erase_first(keys, casemapping, channel);
    remove_equal_name(keyed_channels, channel, casemapping);
}

void ChannelKeys::clear_channel_key(std::string_view channel) {
    // Unlike forget_channel_key this leaves `pending` and `keyed_channels` alone, so a join
    // already under way with another key can still be confirmed.
    erase_first(keys, casemapping, channel);
}

void ChannelKeys::set_channel_key(std::string_view channel, std::optional<std::string_view> key) {
    // Read before the name is removed on the next line, since the last branch needs to know
    // whether an earlier mode list showed a key. Removing and adding the name again keeps it in
    // the list once, in the latest spelling.
    const bool was_keyed = contains_name(keyed_channels, channel, casemapping);
    remove_equal_name(keyed_channels, channel, casemapping);
    if (key) {
        keyed_channels.emplace_back(channel);
        // Servers hide the key from non-members as "*" (or nothing); that
        // tells us the channel is keyed, not what the key is.
        if (!key->empty() && *key != "*") {
            erase_first(keys, casemapping, channel);
            keys.push_back({std::string(channel), SecretBuffer(*key)});
        }
    } else if (was_keyed) {
        erase_first(keys, casemapping, channel);
    }
}

SecretBuffer ChannelKeys::channel_key(std::string_view channel) const {
    if (const auto index = find_channel_entry(casemapping, keys, channel)) {
        // The caller gets a clone, so the record keeps its own key for the next reconnect.
        return keys[*index].key.clone();
    }
    return {};
}

void ChannelKeys::drop_pending_joins() {
    pending.clear();
}

std::vector<RejoinChannel> build_rejoin_list(const std::vector<std::string>& remembered,
                                             const std::vector<std::string>& autojoin,
                                             Casemapping mapping,
                                             PoisoningLock<ChannelKeys>& keys) {
    std::vector<std::string> channels = remembered;
    for (const auto& channel : autojoin) {
        // The check runs against the growing list, so it also drops repeats within the autojoin
        // list. `mapping` decides this merge only; the key lookup below uses the record's own
        // casemapping.
        if (!contains_name(channels, channel, mapping)) {
            channels.push_back(channel);
        }
    }
    auto guard = keys.try_lock();
    // A failed lock gives up the whole list, not just the keys, so no channel is returned as if it
    // had none.
    if (!guard) {
        return {};
    }
    std::vector<RejoinChannel> pairs;
    pairs.reserve(channels.size());
    for (auto& channel : channels) {
        // The lookup must come before the name is moved into the pair, or it would search for a
        // moved-from string.
        SecretBuffer key = (*guard)->channel_key(channel);
        pairs.push_back({std::move(channel), std::move(key)});
    }
    return pairs;
}

}  // namespace vorn
