// The two profile callbacks the connect command hands to an IRC session: the
// point from which to ask a server for chat history, and recording a
// secure-transport policy the server announced.
//
// The session knows neither the profile nor its lock; each callback is bound
// to the shared profile handle and takes the lock itself. Nothing the profile
// says goes back as an error: a broken lock or a store error means no
// catch-up (saving off) or nothing recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/wall_clock.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/history/message_history.hpp"

namespace vorn {

using HistoryCatchUpPoint = std::function<CatchUp(std::string_view buffer)>;
using SaveStsPolicy = std::function<void(std::uint16_t port, std::uint64_t duration_seconds)>;

// The catch-up answer for one conversation of `server_id`.
HistoryCatchUpPoint make_history_catch_up_point(ProfileHandle profile, std::int64_t server_id);

// Records the policy of `host`, timed by `clock`.
SaveStsPolicy make_save_sts_policy(ProfileHandle profile, std::string host,
                                   WallClock clock = system_wall_clock());

}  // namespace vorn
