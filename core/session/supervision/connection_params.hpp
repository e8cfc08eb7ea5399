// What one supervised connection is started from and keeps for its life: the
// connection parameters every session attempt is made from, the inputs of the
// on-connect task, and the clocks and randomness of the supervision (which
// tests replace so that waits are exact and short).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/secret_buffer.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/runtime/waker.hpp"
#include "core/session/attempt/connection_config.hpp"
#include "core/session/supervision/clock_jump_watch.hpp"
#include "core/session/supervision/reconnect_backoff.hpp"

namespace vorn {

// Kept unchanged by the supervisor: every attempt starts from a copy.
struct ConnectionParams {
    ConnectionConfig config;
    std::optional<SecretBuffer> server_password;
    SaslChoice sasl;
    ProfileHandle profile_db;  // for the strict-transport policy and the ignore list
    std::int64_t server_id = 0;
};

struct NickServLogin {
    std::string account;
    SecretBuffer password;

    NickServLogin clone() const { return {account, password.clone()}; }
};

struct OnConnectSettings {
    std::vector<std::string> autojoin;    // in saved order
    std::vector<std::string> on_connect;  // saved command lines, in order
    // Notes of the connect flow, shown by the first on-connect task only.
    std::vector<std::string> warnings;
    std::optional<NickServLogin> nickserv;
    bool regain = false;  // regain the nickname before identifying
    // The clock-jump watch's wall clock; the system clock when empty.
    WallClock wall_clock;
};

// The supervision's clocks and randomness. Every connection uses the
// defaults; tests shorten the real waits while the announced delays stay
// those of the back-off table.
struct ConnectionTiming {
    std::function<double()> jitter = random_fraction;
    // How long the supervisor really sleeps for a back-off delay.
    std::function<SteadyClock::duration(BackoffDuration)> backoff_sleep = to_steady;
    SteadyClock::duration clock_check_period = kClockCheckPeriod;
};

}  // namespace vorn
