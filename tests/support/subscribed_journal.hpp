// Starting a journal with its first subscriber already in place.
//
// A journal whose channel already holds events, or is fed by a connection
// that already runs, may publish the moment its task starts; a subscription
// taken after start_journal returns would then miss the first envelopes on a
// busy machine. Here the core is made as start_journal makes it and
// subscribed to first, and only then does the journal's task start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/journal/journal.hpp"
#include "core/runtime/spawn.hpp"

namespace vorn::test {

struct SubscribedJournal {
    std::shared_ptr<SessionCore> core;
    Subscribed subscribed;  // at revision 0: it receives every envelope
};

inline SubscribedJournal start_subscribed_journal(Runtime& runtime, std::size_t capacity,
                                                  ProfileHandle profile, std::int64_t server_id,
                                                  std::string nickname, Casemapping casemapping,
                                                  Receiver<SessionEvent> events,
                                                  SettingsHandle settings,
                                                  JournalOptions options = {}) {
    auto core = std::make_shared<SessionCore>(initial_session_state(nickname, casemapping));
    Subscribed subscribed = core->subscribe(capacity);
    spawn(runtime.make_strand(),
          run_journal(JournalInputs{std::move(nickname), casemapping, server_id, std::move(profile),
                                    core, std::move(events), std::move(settings),
                                    runtime.blocking_executor(), std::move(options)}));
    return SubscribedJournal{std::move(core), std::move(subscribed)};
}

}  // namespace vorn::test
