// The connection supervisor: the one long-lived task of a running server.
//
// It forwards every event of the current session attempt to the server's
// journal in order, keeps the channel keys and its own list of joined
// channels up to date from those events, starts the on-connect task after
// each registration, turns the loss of a connection that registered at least
// once into a `reconnecting` event, a jittered back-off wait and a new
// attempt, reacts to jumps of the wall clock, and ends with one final
// `disconnected` event (unless the journal is already gone).
//
// A full journal channel holds the supervisor: while it waits for room it
// reads no further session event and does not react to the shutdown signal,
// so the journal's pace holds back the session behind it.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/watch.hpp"
#include "core/session/session_error.hpp"
#include "core/session/session_handle.hpp"
#include "core/session/supervision/channel_keys.hpp"
#include "core/session/supervision/clock_jump_watch.hpp"
#include "core/session/supervision/connection_params.hpp"

namespace vorn {

// The reason the key of a rejoin was refused; compared exactly.
inline constexpr std::string_view kWrongChannelKey = "The channel key is incorrect or missing.";

struct SupervisorInputs {
    Runtime& runtime;
    ConnectionParams params;
    OnConnectSettings settings;
    ReconnectPolicy policy;
    ConnectionTiming timing;
    ClockJumpWatch watch;
    std::shared_ptr<CurrentSessionSlot> slot;
    Receiver<SessionEvent> events;  // of the current attempt
    WatchReceiver<bool> shutdown;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    SharedChannelKeys channel_keys;
    Sender<SessionEvent> journal;
};

asio::awaitable<void> run_connection_task(SupervisorInputs inputs);

}  // namespace vorn
