// Events published at a steady 100,000 per second in all, spread over three
// running servers, each followed by one interface poller that long-polls
// through the dispatcher as the page does: subscribe_server once, then
// next_events again as soon as a reply arrives.
//
// "latency_p50_us" and "latency_p99_us" run from the publish of an event to
// the moment the reply that carries it reaches the poller; "cpu_share" is the
// process's CPU time (every thread: publisher, runtime workers, pollers) over
// the wall time, 1.0 being one busy core. The pollers only look for the last
// revision of a reply, so the share is the native side's own cost plus
// writing the JSON. VORN_BENCH_SMOKE shortens the run so CI only checks that
// it all works.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "core/base/fatal_error.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/settings/settings_holder.hpp"

namespace {

using namespace vorn;
using Clock = std::chrono::steady_clock;

constexpr int kServers = 3;
constexpr double kEventsPerSecond = 100'000;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Answers one call on the calling thread, waiting for an asynchronous one.
std::string call(const CommandDispatcher& dispatcher, std::string name, std::string body) {
    std::atomic<bool> done{false};
    std::string text;
    CommandInvocation invocation{std::move(name), std::move(body),
                                 CommandReply([&](CommandOutcome outcome) {
                                     text = outcome ? std::move(*outcome) : outcome.error();
                                     done.store(true, std::memory_order_release);
                                     done.notify_one();
                                 })};
    if (!dispatcher.invoke_handler(invocation)) {
        throw FatalError("command not routed");
    }
    done.wait(false, std::memory_order_acquire);
    return text;
}

std::uint64_t number_after(const std::string& text, std::size_t at) {
    return std::strtoull(text.c_str() + at, nullptr, 10);
}

struct Follower {
    std::vector<std::int64_t> latencies_ns;
    std::uint64_t received = 0;
    std::uint64_t resyncs = 0;
};

std::uint64_t revision_after(const std::string& text, std::size_t from) {
    return number_after(text, text.find("\"revision\":", from) + 11);
}

void follow(const CommandDispatcher& dispatcher, int server,
            const std::vector<std::atomic<std::int64_t>>& published_at, Follower& follower) {
    const std::string subscribe = "{\"id\":" + std::to_string(server) + "}";
    for (;;) {
        // As the page does: subscribe, and after a resync start over from a
        // new snapshot; the events in between are lost to this follower.
        const std::string subscribed = call(dispatcher, "subscribe_server", subscribe);
        const std::uint64_t id = number_after(subscribed, subscribed.find(':') + 1);
        std::uint64_t last = revision_after(subscribed, 0);
        const std::string poll = "{\"subscription\":" + std::to_string(id) + "}";
        for (;;) {
            const std::string reply = call(dispatcher, "next_events", poll);
            const std::int64_t now = Clock::now().time_since_epoch().count();
            const std::size_t at = reply.rfind("\"revision\":");
            if (at == std::string::npos) {
                if (reply.find("resync") == std::string::npos) {
                    return;
                }
                ++follower.resyncs;
                break;
            }
            const std::uint64_t newest = revision_after(reply, at);
            for (std::uint64_t revision = last + 1; revision <= newest; ++revision) {
                follower.latencies_ns.push_back(now - published_at[revision].load());
            }
            follower.received += newest - last;
            last = newest;
        }
    }
}

void BM_PollThroughDispatcher(benchmark::State& state) {
    const double seconds = smoke() ? 0.05 : 3.0;
    const auto per_server = static_cast<std::uint64_t>(kEventsPerSecond * seconds / kServers);
    for (auto _ : state) {
        Runtime runtime;
        AppStates states(Profile{"profile.db", "app.vorn.bench", make_credential_lock(),
                                 make_settings_holder(), make_database_slot(nullptr)});
        CommandDispatcher dispatcher(states, runtime, command_routes());
        std::vector<std::shared_ptr<SessionCore>> cores;
        std::vector<std::vector<std::atomic<std::int64_t>>> published;
        for (int server = 1; server <= kServers; ++server) {
            SessionState initial;
            initial.status = SessionStatus::Connected;
            auto core = std::make_shared<SessionCore>(initial);
            cores.push_back(core);
            published.emplace_back(per_server + 1);
            ConnectionHandle handle{
                std::make_shared<CurrentSessionSlot>(kCurrentSessionLockPoisoned), nullptr, nullptr,
                nullptr, nullptr};
            states.sessions.lock()->emplace(server, RunningConnection{std::move(handle), core});
        }
        std::vector<Follower> followers(kServers);
        std::vector<std::thread> pollers;
        for (int server = 0; server < kServers; ++server) {
            pollers.emplace_back([&, server] {
                follow(dispatcher, server + 1, published[server], followers[server]);
            });
        }
        // Let every poller subscribe before the first event.
        while (states.views.lock()->last_id < kServers) {
            std::this_thread::yield();
        }
        const double cpu_before = cpu_seconds();
        const auto start = Clock::now();
        // Publishes what is due every 100 microseconds: sleeping per event
        // would measure the sleep instead.
        const std::uint64_t total = per_server * kServers;
        for (std::uint64_t i = 0; i < total;) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due =
                std::min(total, static_cast<std::uint64_t>(elapsed * kEventsPerSecond));
            for (; i < due; ++i) {
                const auto server = static_cast<std::size_t>(i % kServers);
                const std::uint64_t revision = i / kServers + 1;
                published[server][revision].store(Clock::now().time_since_epoch().count());
                cores[server]->apply_event(StoredEvent{
                    SessionEvent{MessageEvent{"alice", "#vorn", "a line of ordinary chat text",
                                              1'700'000'000'000, std::nullopt, false}},
                    static_cast<std::int64_t>(revision), false, false, false});
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (auto& core : cores) {
            core->close_core();
        }
        for (auto& thread : pollers) {
            thread.join();
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpu_seconds() - cpu_before;

        std::vector<std::int64_t> latencies;
        std::uint64_t received = 0;
        std::uint64_t resyncs = 0;
        for (const Follower& follower : followers) {
            resyncs += follower.resyncs;
            latencies.insert(latencies.end(), follower.latencies_ns.begin(),
                             follower.latencies_ns.end());
            received += follower.received;
        }
        std::sort(latencies.begin(), latencies.end());
        auto percentile = [&](double p) {
            if (latencies.empty()) {
                return 0.0;
            }
            const auto at = static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1));
            return static_cast<double>(latencies[at]) / 1000.0;
        };
        state.counters["events"] = static_cast<double>(received);
        state.counters["events_per_s"] = static_cast<double>(received) / wall;
        state.counters["latency_p50_us"] = percentile(0.50);
        state.counters["latency_p99_us"] = percentile(0.99);
        state.counters["latency_max_us"] = percentile(1.0);
        state.counters["cpu_share"] = cpu / wall;
        state.counters["resyncs"] = static_cast<double>(resyncs);
    }
}
BENCHMARK(BM_PollThroughDispatcher)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
