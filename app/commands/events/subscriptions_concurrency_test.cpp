// Three interface pollers follow three servers through the dispatcher while
// the servers publish; every poller must see each revision exactly once, in
// order, from its snapshot on, starting over from a new snapshot after a
// resync, until the server's end reaches it as closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/json/parser.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/command_states.hpp"

namespace vorn {
namespace {

constexpr int kServers = 3;
// Well above the 1024 envelopes a queue holds, so a slow poller can overflow and resync. Without a
// resync, 3000 events take at least 12 polls of up to 256.
constexpr int kEventsPerServer = 3000;

// Returns a pointer into `object`, which must outlive it, or nullptr when the key is absent.
// `object` must hold a JSON object, as the lookup is dereferenced unchecked.
const json::Value* member(const json::Value& object, std::string_view key) {
    for (const json::Member& one : *object.get_if<json::Value::Object>()) {
        if (one.key == key) {
            return &one.value;
        }
    }
    return nullptr;
}

// Accepts either integer form the parser may store. Any other kind of value would dereference null
// in the last line.
std::uint64_t number(const json::Value& value) {
    if (const auto* small = value.get_if<std::int64_t>()) {
        return static_cast<std::uint64_t>(*small);
    }
    return *value.get_if<std::uint64_t>();
}

json::Value call_json(const CommandDispatcher& dispatcher, const std::string& name,
                      const std::string& body) {
    auto call = test::command_call(name, body);
    EXPECT_TRUE(dispatcher.invoke_handler(call.invocation));
    CommandOutcome outcome = call.wait();
    EXPECT_TRUE(outcome) << outcome.error();
    return json::parse(*outcome).value();
}

// Follows one server until it ends; returns the number of resyncs.
int follow(const CommandDispatcher& dispatcher, std::int64_t server, std::uint64_t& last_seen) {
    int resyncs = 0;
    const std::string subscribe_body = "{\"id\":" + std::to_string(server) + "}";
    for (;;) {
        // Also works once after the server has closed: that call removes the server's entry but
        // still returns a snapshot, and the next poll then answers closed.
        json::Value subscribed = call_json(dispatcher, "subscribe_server", subscribe_body);
        const std::uint64_t id = number(*member(subscribed, "subscription"));
        std::uint64_t revision = number(*member(*member(subscribed, "snapshot"), "revision"));
        // A new snapshot may skip revisions lost in the overflow, but it must not go back behind
        // what was already seen.
        EXPECT_GE(revision, last_seen);
        const std::string poll_body = "{\"subscription\":" + std::to_string(id) + "}";
        for (;;) {
            json::Value reply = call_json(dispatcher, "next_events", poll_body);
            const std::string* type = member(reply, "type")->get_if<std::string>();
            if (*type == "closed") {
                last_seen = revision;
                return resyncs;
            }
            if (*type == "resync") {
                ++resyncs;
                // Leaves only the polling loop. The overflowed subscription is gone, so the outer
                // loop has to subscribe again.
                break;
            }
            for (const json::Value& envelope :
                 *member(reply, "events")->get_if<json::Value::Array>()) {
                const std::uint64_t next = number(*member(envelope, "revision"));
                // Catches gaps, repeats and reordering at once: after a snapshot at revision 10,
                // the first envelope must be 11.
                EXPECT_EQ(next, revision + 1);
                revision = next;
            }
            last_seen = revision;
        }
    }
}

TEST(SubscriptionConcurrency, ThreePollersSeeEveryRevisionOnceInOrder) {
    AppStates states{test::profile_needing_upgrade()};
    Runtime runtime{RuntimeOptions{4, 1}};
    CommandDispatcher dispatcher(states, runtime, command_routes());
    std::vector<std::shared_ptr<SessionCore>> cores;
    for (int server = 1; server <= kServers; ++server) {
        auto running = test::running_connection(SessionStatus::Connected);
        // Keeps a share of the core for the publisher, since `running` is moved into the sessions
        // table next.
        cores.push_back(running.core);
        states.sessions.lock()->emplace(server, std::move(running));
    }

    // Sized before the threads start, so the references they hold stay valid and each poller
    // writes only its own element.
    std::vector<std::uint64_t> last_seen(kServers, 0);
    std::vector<std::thread> pollers;
    for (int server = 0; server < kServers; ++server) {
        // `server` is captured by value because the loop changes it while the thread runs. Server
        // ids start at 1 and the vector at 0, hence the offset.
        pollers.emplace_back([&, server] { follow(dispatcher, server + 1, last_seen[server]); });
    }
    std::vector<std::thread> publishers;
    for (int server = 0; server < kServers; ++server) {
        publishers.emplace_back([&, server] {
            for (int i = 0; i < kEventsPerServer; ++i) {
                cores[server]->apply_event(StoredEvent{
                    SessionEvent{NoticeEvent{"server", std::to_string(i), {}, {}, false}},
                    {},
                    false,
                    false,
                    false});
            }
            // Ends the journal after the last event. Without this the poller would never be told
            // closed, and joining it would hang.
            cores[server]->close_core();
        });
    }
    for (auto& thread : publishers) {
        thread.join();
    }
    // These joins must come before the check below, which reads what the pollers wrote to
    // `last_seen`.
    for (auto& thread : pollers) {
        thread.join();
    }
    for (int server = 0; server < kServers; ++server) {
        // Holds with or without resyncs, because a poller that lost events catches up through its
        // next snapshot.
        EXPECT_EQ(last_seen[server], static_cast<std::uint64_t>(kEventsPerServer));
    }
}

}  // namespace
}  // namespace vorn
