// ChannelKeys: what one connection knows about the keys of its channels, so
// that a reconnect can rejoin a channel protected by a key (mode +k).
//
// The join command records the key it is about to send; the supervisor
// confirms it when the server reports the join, forgets it when the join
// fails or the channel is left, and follows the key the server shows in the
// channel's modes. After each registration the rejoin list pairs every
// channel with its known key. Keys are secrets: every key that leaves the
// record is wiped before its memory is released.
//
// Every operation takes the record already locked; one lock guards it all
// and is never held together with another lock or across a wait.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/poisoning_lock.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/irc/casemap.hpp"

namespace vorn {

inline constexpr const char* kChannelKeysLockPoisoned = "channel keys lock poisoned";

struct ChannelKeyEntry {
    std::string channel;  // as received, never folded
    SecretBuffer key;     // empty: the JOIN carried no key
};

// The first entry whose channel equals `channel` under the mapping.
std::optional<std::size_t> find_channel_entry(Casemapping mapping,
                                              const std::vector<ChannelKeyEntry>& entries,
                                              std::string_view channel);

struct ChannelKeys {
    std::vector<ChannelKeyEntry> keys;     // one per keyed channel
    std::vector<ChannelKeyEntry> pending;  // joins sent, not yet answered
    std::vector<std::string> keyed_channels;
    Casemapping casemapping = kDefaultCasemapping;

    // The join command, just before its JOIN (an empty key when none).
    void remember_join_key(std::string_view channel, std::string_view key);
    // The JOIN could not be sent, or the server refused the join.
    void forget_join_key(std::string_view channel);
    // The server confirmed the join: the pending key becomes the known one;
    // a join without a key clears a key known from before.
    void confirm_join_key(std::string_view channel);
    // The channel was left, we were kicked, or the server says we are not on
    // it: forget everything about it.
    void forget_channel_key(std::string_view channel);
    // The server refused the known key.
    void clear_channel_key(std::string_view channel);
    // The channel's modes were listed; `key` is the argument of the first
    // mode "k", or none when the list has none.
    void set_channel_key(std::string_view channel, std::optional<std::string_view> key);
    // A copy of the known key, or empty.
    SecretBuffer channel_key(std::string_view channel) const;
    // A new registration: joins of the previous session will not be answered.
    void drop_pending_joins();
};

using SharedChannelKeys = std::shared_ptr<PoisoningLock<ChannelKeys>>;

inline SharedChannelKeys make_channel_keys() {
    return std::make_shared<PoisoningLock<ChannelKeys>>(kChannelKeysLockPoisoned);
}

// One channel of the rejoin list, with its key (empty: none).
struct RejoinChannel {
    std::string channel;
    SecretBuffer key;
};

// The channels joined during this supervision (in join order), then each
// autojoin channel not already listed, every one paired with its known key.
// Empty when the keys' lock is poisoned.
std::vector<RejoinChannel> build_rejoin_list(const std::vector<std::string>& remembered,
                                             const std::vector<std::string>& autojoin,
                                             Casemapping mapping, PoisoningLock<ChannelKeys>& keys);

}  // namespace vorn
