// The soak run of supervised connections: many connections spread over an
// InspIRCd and an ngircd whose processes are killed (SIGKILL, as in a crash)
// and started again on the same port, over and over. Every connection must
// come back after every crash, end with exactly one final "Disconnected."
// when stopped, and leave no task, socket or thread behind.
//
// CTest runs it at smoke size. The full run is by hand, against the soak
// servers started by tests/peers/start_soak_peers.sh:
//   VORN_SOAK_SECONDS=600 VORN_SOAK_CONNECTIONS=20 VORN_PEERS_DIR=<dir>
//   VORN_SOURCE_DIR=<source> connection_soak_tests
// It prints its figures (crashes, reconnects, RSS, descriptors) when it
// ends. Under AddressSanitizer add ASAN_OPTIONS=quarantine_size_mb=0, or the
// resident size shows the sanitizer's quarantine filling up rather than the
// program's own memory.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/peer_env.hpp"
#include "tests/support/test_profile.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// VmRSS of this process in KiB.
std::uint64_t resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

std::size_t entries_in(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// What one connection's event stream showed; written by its reader task.
struct Tally {
    std::atomic<std::uint64_t> connected{0};
    std::atomic<std::uint64_t> reconnecting{0};
    std::atomic<std::uint64_t> joined{0};
    std::vector<std::string> finals;  // read only after the stream closed
    bool final_was_last = true;
};

asio::awaitable<void> read_events(Receiver<SessionEvent> events, std::shared_ptr<Tally> tally) {
    while (auto event = co_await events.receive()) {
        const auto& payload = event->payload;
        tally->final_was_last = tally->final_was_last && tally->finals.empty();
        if (std::holds_alternative<ConnectedEvent>(payload)) {
            ++tally->connected;
        } else if (std::holds_alternative<ReconnectingEvent>(payload)) {
            ++tally->reconnecting;
        } else if (std::holds_alternative<JoinedEvent>(payload)) {
            ++tally->joined;
        } else if (const auto* end = std::get_if<DisconnectedEvent>(&payload)) {
            tally->finals.push_back(end->reason);
        }
    }
}

struct SoakConnection {
    std::string server;  // "inspircd" or "ngircd"
    ConnectionHandle handle;
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    std::future<void> reader;
};

using test::wait_until;

class ConnectionSoak : public ::testing::Test {
protected:
    void SetUp() override {
        const char* peers_dir = std::getenv("VORN_PEERS_DIR");
        const char* source_dir = std::getenv("VORN_SOURCE_DIR");
        ASSERT_TRUE(peers_dir && source_dir) << "VORN_PEERS_DIR and VORN_SOURCE_DIR must be set";
        m_peers_dir = peers_dir;
        m_restart_script = std::string(source_dir) + "/tests/peers/restart_soak_peer.sh";
        const PeerEnv env = required_peer_env("soak");
        m_ports = {{"inspircd", env.port("SOAK_INSPIRCD_PORT")},
                   {"ngircd", env.port("SOAK_NGIRCD_PORT")}};
    }

    // Starts `count` connections, every other one on each server, and waits
    // until all have registered.
    void start_connections(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            SoakConnection connection;
            connection.server = i % 2 == 0 ? "inspircd" : "ngircd";
            ConnectionParams params;
            params.config.host = "127.0.0.1";
            params.config.port = m_ports.at(connection.server);
            // Nine characters at most, for ngircd.
            params.config.nickname = "k" + std::to_string(100 + i).substr(1) + unique_nick("");
            params.config.limits.paced_period = 50ms;
            params.profile_db = m_profile.handle();
            params.server_id = 1;
            OnConnectSettings extras;
            extras.autojoin = {"#soak"};
            extras.on_connect = {"/mode +i"};
            ConnectionTiming timing;
            // The table's delays, ten times faster: a crashed server is back
            // within a second or two.
            timing.backoff_sleep = [](BackoffDuration delay) { return to_steady(delay) / 10; };
            auto started = start_connection(m_runtime, std::move(params), kDefaultReconnectPolicy,
                                            std::move(extras), std::move(timing));
            ASSERT_TRUE(started) << started.error();
            connection.handle = std::move(started).value();
            connection.reader = asio::co_spawn(
                m_runtime.executor(),
                read_events(std::move(*connection.handle.journal_events), connection.tally),
                asio::use_future);
            connection.handle.journal_events.reset();
            m_connections.push_back(std::move(connection));
        }
        ASSERT_TRUE(wait_until(
            [&] { return all_back("", std::vector<std::uint64_t>(m_connections.size(), 0)); },
            test::kHangGuard))
            << "not every connection registered";
    }

    // Kills the server and starts it again, then waits until every
    // connection on it has registered anew.
    void crash(const std::string& server) {
        const auto before = connected_counts();
        const auto restarted =
            run_program({"/bin/bash", m_restart_script, m_peers_dir, server}, {}, test::kHangGuard);
        ASSERT_EQ(restarted.status, 0) << restarted.stderr_text;
        ASSERT_TRUE(wait_until([&] { return all_back(server, before); }, test::kHangGuard))
            << "a connection of " << server << " did not come back";
    }

    // Stops every connection and checks how each one ended: one final
    // "Disconnected." and nothing after it. Adds up the reconnects and joins.
    void stop_all() {
        for (const auto& connection : m_connections) {
            stop_connection(connection.handle);
        }
        for (auto& connection : m_connections) {
            // The stream closes only when the supervisor and every
            // on-connect task it started have let go of it.
            ASSERT_EQ(connection.reader.wait_for(test::kHangGuard), std::future_status::ready)
                << "a connection's event stream never closed";
            connection.reader.get();
            const Tally& tally = *connection.tally;
            EXPECT_EQ(tally.finals, std::vector<std::string>{"Disconnected."});
            EXPECT_TRUE(tally.final_was_last) << "an event came after the final one";
            m_reconnects += tally.connected.load() - 1;
            m_joins += tally.joined.load();
        }
        m_connections.clear();
    }

    std::vector<std::uint64_t> connected_counts() const {
        std::vector<std::uint64_t> counts;
        for (const auto& connection : m_connections) {
            counts.push_back(connection.tally->connected.load());
        }
        return counts;
    }

    // Whether every connection on `server` (on any, when empty) registered
    // more often than `before` says.
    bool all_back(const std::string& server, const std::vector<std::uint64_t>& before) const {
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            if ((server.empty() || m_connections[i].server == server) &&
                m_connections[i].tally->connected.load() <= before[i]) {
                return false;
            }
        }
        return true;
    }

    std::string m_peers_dir;
    std::string m_restart_script;
    std::map<std::string, std::uint16_t> m_ports;
    test::TestProfile m_profile;
    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    std::vector<SoakConnection> m_connections;
    std::uint64_t m_reconnects = 0;
    std::uint64_t m_joins = 0;
};

TEST_F(ConnectionSoak, ConnectionsSurviveServerCrashesAndEndCleanly) {
    const auto seconds = env_number("VORN_SOAK_SECONDS", 5);
    const auto connection_count = env_number("VORN_SOAK_CONNECTIONS", 4);

    // A first round brings up what lives as long as the process (the
    // profile's files, the event loop's descriptors, the resolver's thread)
    // before anything is counted.
    start_connections(2);
    crash("inspircd");
    crash("ngircd");
    stop_all();
    m_reconnects = 0;
    m_joins = 0;
    const std::size_t fds_before = entries_in("/proc/self/fd");
    const std::size_t threads_before = entries_in("/proc/self/task");
    const std::uint64_t rss_before = resident_kib();

    start_connections(connection_count);
    // Crash one server, then the other, until the time is up.
    const auto start = Clock::now();
    std::uint64_t crashes = 0;
    std::uint64_t rss_warm = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds) || crashes < 2) {
        crash(crashes % 2 == 0 ? "inspircd" : "ngircd");
        ASSERT_FALSE(HasFatalFailure());
        if (++crashes == 2) {
            rss_warm = resident_kib();
        }
    }
    const auto elapsed = Clock::now() - start;
    const std::uint64_t rss_end = resident_kib();
    stop_all();

    // Sockets close as the last tasks unwind.
    EXPECT_TRUE(
        wait_until([&] { return entries_in("/proc/self/fd") <= fds_before; }, test::kHangGuard))
        << entries_in("/proc/self/fd") << " descriptors open, " << fds_before << " before";
    EXPECT_EQ(entries_in("/proc/self/task"), threads_before);
    const std::uint64_t rss_after = resident_kib();

    std::printf(
        "soak: %llu connections, %.1f s, %llu crashes, %llu reconnects, %llu joins; "
        "RSS KiB before %llu, after two crashes %llu, at the end %llu, after stop %llu; "
        "descriptors %zu before, %zu after\n",
        static_cast<unsigned long long>(connection_count),
        std::chrono::duration<double>(elapsed).count(), static_cast<unsigned long long>(crashes),
        static_cast<unsigned long long>(m_reconnects), static_cast<unsigned long long>(m_joins),
        static_cast<unsigned long long>(rss_before), static_cast<unsigned long long>(rss_warm),
        static_cast<unsigned long long>(rss_end), static_cast<unsigned long long>(rss_after),
        fds_before, entries_in("/proc/self/fd"));
}

}  // namespace
}  // namespace vorn::test
