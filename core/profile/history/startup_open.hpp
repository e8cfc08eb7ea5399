// Opening the profile at start-up, and after an upgrade, with the clean-ups
// every such open runs: drafts that are command lines are dropped and the
// history past a confirmed retention period is purged (`clock` says when).
//
// A brand-new profile is not left empty: the start-up open puts one ready
// public network reached over TLS into it, so that a first start shows a
// server to connect to. It reports the id it gave that server, because the
// credential store may still hold secrets filed under that id from an
// earlier profile that was deleted, and those must not reach the new server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// The server seeded into a new profile.
inline constexpr std::string_view kDefaultServerName = "OFTC";
inline constexpr std::string_view kDefaultServerHost = "irc.oftc.net";
inline constexpr std::uint16_t kDefaultServerPort = 6697;
inline constexpr std::string_view kDefaultServerRealname = "vorn";
inline constexpr std::string_view kProjectChannel = "#vorn";
// The nickname when the environment offers no valid one.
inline constexpr std::string_view kFallbackNickname = "vorn_user";

struct StartupProfile {
    ProfileStore store;
    // Set when this open created the profile and seeded the default server.
    std::optional<std::int64_t> seeded_server_id;
};

// Opens the profile; when this open created its schema, seeds the default
// server with `default_nickname` (trimmed) when that is a valid nickname.
// An existing profile is never changed here, even when it holds no server.
Result<StartupProfile, ProfileError> open_profile_with_default(
    const std::filesystem::path& path, std::optional<std::string_view> default_nickname,
    const WallClock& clock = system_wall_clock());

// Opens the profile without seeding anything.
Result<ProfileStore, ProfileError> open_profile(const std::filesystem::path& path,
                                                const WallClock& clock = system_wall_clock());

// The text trimmed of Unicode white space when that is a valid nickname.
std::optional<std::string> default_nickname_from(std::string_view text);

}  // namespace vorn
