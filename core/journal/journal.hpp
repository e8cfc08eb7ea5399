// The journal of one running server: the only writer of its core.
//
// It takes the session events that the connection supervisor forwards, one
// at a time and in arrival order, keeps in the profile what belongs there,
// notes on each event what storing it found out, applies it to the state,
// publishes it, and then writes and publishes the system lines it produced.
// Events that queue up behind one another, received lines and member events
// alike, are stored and published in runs. While it waits for the profile it
// takes nothing more from the journal channel than the runs it stores
// meanwhile, and the channel's bound holds back the supervisor and behind it
// the session. When the channel closes it leaves the state disconnected and
// closes the core, so subscribers read what is queued and then learn the end.
//
// Nothing the journal meets is reported as text: a profile failure changes
// only the annotations or the conversation of one event.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/base/wall_clock.hpp"
#include "core/irc/casemap.hpp"
#include "core/irc/session_event.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/state/session_core.hpp"

namespace vorn {

// Room of the journal channel between the supervisor and the journal.
inline constexpr std::size_t kJournalChannelCapacity = 256;

// The reason of the disconnect the journal adds when the channel ends while
// the state still shows a connection.
inline constexpr const char* kConnectionEndedReason = "The connection ended.";

// The journal channel of one running server: the supervisor (and the
// on-connect task it starts) send, the journal receives.
inline std::pair<Sender<SessionEvent>, Receiver<SessionEvent>> make_journal_channel() {
    return make_channel<SessionEvent>(kJournalChannelCapacity);
}

struct JournalOptions {
    // Times messages that came without one or with one later than it, and
    // stamps stored lines.
    WallClock clock = system_wall_clock();
    // The most queued events taken into one run, and the most lines, received
    // or written, it stores in one transaction: a bound on how long the first
    // of them waits to be published. 1 handles every event alone.
    std::size_t max_shared_lines = 64;
};

// Everything a journal task owns for its life.
struct JournalInputs {
    std::string nickname;
    Casemapping casemapping = kDefaultCasemapping;
    std::int64_t server_id = 0;
    ProfileHandle profile;
    std::shared_ptr<SessionCore> core;
    Receiver<SessionEvent> events;
    SettingsHandle settings;
    asio::any_io_executor blocking_pool;
    JournalOptions options;
};

// Creates the server's core, starting from `casemapping` (the saved one,
// which the caller has read, as `saved_casemapping` does), and starts the
// journal on a strand of its own on `worker`, beside its connection. Returns
// the core at once and touches nothing but memory, so it may run where
// nothing may wait.
std::shared_ptr<SessionCore> start_journal(Runtime& runtime, const asio::any_io_executor& worker,
                                           ProfileHandle profile, std::int64_t server_id,
                                           std::string nickname, Casemapping casemapping,
                                           Receiver<SessionEvent> events, SettingsHandle settings,
                                           JournalOptions options = {});
// The same on the caller's worker, or on the next worker in turn when the
// caller is none.
std::shared_ptr<SessionCore> start_journal(Runtime& runtime, ProfileHandle profile,
                                           std::int64_t server_id, std::string nickname,
                                           Casemapping casemapping, Receiver<SessionEvent> events,
                                           SettingsHandle settings, JournalOptions options = {});

// The journal's body; ends when the channel is closed.
asio::awaitable<void> run_journal(JournalInputs inputs);

}  // namespace vorn
