// The networks of a bouncer, mirrored as child rows of the bouncer's saved
// server.
//
// Each network the bouncer lists is one live row with the bouncer's id as
// parent and the bouncer's network id as netid, so that it lists, keeps its
// history and connects (through its bouncer) like a server. A network the
// bouncer stops listing is archived, never deleted: its history stays and its
// id stays reserved; announced again, it becomes a new row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/session_event.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// A bouncer keeps at most this many live networks in the profile; what a
// bouncer lists beyond it is not stored.
inline constexpr std::int64_t kMaxLiveNetworksPerBouncer = 1000;
// Display names and hosts of networks are cut to these many characters.
inline constexpr std::size_t kNetworkNameLimit = 200;
inline constexpr std::size_t kNetworkHostLimit = 255;

// Applies a complete listing: creates or updates every listed network (in
// list order, before anything is archived, so replacements meet the cap),
// then archives every stored network the listing no longer holds. One
// transaction; a bouncer that is not a live top-level server changes nothing.
Result<void, ProfileError> sync_bouncer_networks(ProfileStore& store, std::int64_t bouncer_id,
                                                 std::span<const BouncerNetwork> networks);

// Applies one added or changed network in its own transaction.
Result<void, ProfileError> upsert_bouncer_network_in_transaction(ProfileStore& store,
                                                                 std::int64_t bouncer_id,
                                                                 const BouncerNetwork& network);

// Archives the live network `netid` of the bouncer; an unknown netid is no
// failure.
Result<void, ProfileError> remove_bouncer_network(ProfileStore& store, std::int64_t bouncer_id,
                                                  std::string_view netid);

// The create-or-update step, inside the caller's transaction. Attributes that
// are absent leave their columns as they are.
Result<void, ProfileError> upsert_bouncer_network(ProfileStore& store, std::int64_t bouncer_id,
                                                  const BouncerNetwork& network);

// A display text from a bouncer's attribute: the value without invisible
// characters, cut and trimmed; when nothing is left, the fallback cut (not
// trimmed).
std::string clean_network_attribute(std::string_view fallback,
                                    std::optional<std::string_view> value);

// Switches connecting at launch for a live network.
Result<void, ProfileError> set_network_autoconnect(ProfileStore& store, std::int64_t network_id,
                                                   bool autoconnect);

}  // namespace vorn
