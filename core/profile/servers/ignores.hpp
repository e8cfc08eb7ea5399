// The saved ignore entries of a server: a nickname ignored everywhere on the
// server (empty channel) or in one channel only.
//
// Entries keep the spelling the user gave; every comparison folds both sides
// under the server's casemapping, so entries that differ only in case are one
// entry, and a removal written in another case removes the stored spelling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/irc/casemap.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

struct IgnoreEntry {
    std::string nick;
    std::string channel;  // empty: the whole server

    bool operator==(const IgnoreEntry&) const = default;
};

// Not empty, and no space, comma or control character (U+0000 to U+001F,
// U+007F to U+009F); other white space passes.
bool is_single_name(std::string_view text);
// A single name not starting with "#", "&" or ":".
bool is_valid_ignore_nickname(std::string_view text);
// Empty, or a single name starting with "#" or "&".
bool is_valid_ignore_channel(std::string_view text);

// Same nickname and same channel; a whole-server entry equals only the empty channel.
bool ignore_entry_equals(const IgnoreEntry& entry, std::string_view nickname,
                         std::string_view channel, Casemapping mapping);
// The match rule: same nickname, and the entry covers the whole server or is
// for this channel. `channel` is empty for a message of no channel.
bool ignore_entry_applies(const IgnoreEntry& entry, std::string_view nickname,
                          std::string_view channel, Casemapping mapping);

// The server's entries, by nickname then channel with ASCII case ignored.
Result<std::vector<IgnoreEntry>, ProfileError> list_ignore_entries(ProfileStore& store,
                                                                   std::int64_t server_id);

// Invalid "Enter one nickname to ignore.", "Enter a valid channel.",
// "Server not found." or "That nickname is already ignored.".
Result<void, ProfileError> add_ignore_entry(ProfileStore& store, std::int64_t server_id,
                                            std::string_view nickname, std::string_view channel);

// Invalid "That nickname is not ignored." when no saved entry equals it.
Result<void, ProfileError> remove_ignore_entry(ProfileStore& store, std::int64_t server_id,
                                               std::string_view nickname, std::string_view channel);

// The server's entries with the casemapping they compare under, read once
// for several checks.
struct ServerIgnores {
    Casemapping mapping = kDefaultCasemapping;
    std::vector<IgnoreEntry> entries;

    // True when an entry applies to the nickname in the channel.
    bool match(std::string_view nickname, std::string_view channel) const;
};

Result<ServerIgnores, ProfileError> load_server_ignores(ProfileStore& store,
                                                        std::int64_t server_id);

// True when a saved entry of the server applies to the nickname in the channel.
Result<bool, ProfileError> ignore_matches(ProfileStore& store, std::int64_t server_id,
                                          std::string_view nickname, std::string_view channel);

}  // namespace vorn
