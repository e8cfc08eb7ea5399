// Live connections as the interface makes and follows them: servers saved in
// a test profile, secrets saved through the commands into the keyring of the
// test's private session, connect_server through the dispatcher, and each
// server's events read through subscribe_server and next_events. Every
// connection still running is stopped when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/member_lookup.hpp"
#include "core/json/parser.hpp"
#include "core/profile/servers/sts_policies.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/server_follower.hpp"
#include "tests/support/settings_command_test_support.hpp"

namespace vorn::test {

// One saved top-level server; `details` is its details document.
struct LiveServer {
    std::int64_t id = 0;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string nickname;
    bool tls = false;
    std::string details = "{}";
};

// The sign-in choices of one connect_server call, as JSON texts and flags.
struct SignIn {
    std::string auth = "null";
    bool use_saved = false;
    std::string server_password = "null";
    bool use_saved_server_password = false;
    bool use_client_certificate = false;
};

inline std::string connect_body(std::int64_t id, const SignIn& sign_in) {
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    return "{\"id\": " + std::to_string(id) + ", \"auth\": " + sign_in.auth +
           ", \"useSaved\": " + flag(sign_in.use_saved) +
           ", \"serverPassword\": " + sign_in.server_password +
           ", \"useSavedServerPassword\": " + flag(sign_in.use_saved_server_password) +
           ", \"useClientCertificate\": " + flag(sign_in.use_client_certificate) + "}";
}

// What one subscription showed: the state it started from and the events
// after it, in order.
struct FollowedServer {
    json::Value state;
    std::vector<json::Value> events;

    // Takes in one reply of the subscription: the snapshot, then polls.
    void add(const std::string& reply) {
        auto parsed = json::parse(reply);
        if (!parsed) {
            ADD_FAILURE() << reply;
            return;
        }
        if (const json::Value* snapshot = find_member(*parsed, "snapshot")) {
            if (const json::Value* from = find_member(*snapshot, "state")) {
                state = *from;
            }
            return;
        }
        const std::string* type = find_text(*parsed, "type");
        if (type && *type == "closed") {
            return;  // the connection has ended for good
        }
        if (const json::Value* list = find_member(*parsed, "events");
            type && *type == "events" && list) {
            for (const json::Value& envelope : *list->get_if<json::Value::Array>()) {
                events.push_back(*find_member(envelope, "event"));
            }
        } else {
            ADD_FAILURE() << reply;
        }
    }

    // The first event of `type`, or nullptr.
    const json::Value* first(std::string_view type) const {
        for (const json::Value& event : events) {
            if (const std::string* kind = find_text(event, "type"); kind && *kind == type) {
                return &event;
            }
        }
        return nullptr;
    }

    // Welcomed, by an event or already in the starting state.
    bool connected() const {
        const std::string* status = find_text(state, "status");
        return first("connected") || (status && *status == "connected");
    }

    bool joined(std::string_view channel) const {
        for (const json::Value& event : events) {
            const std::string* kind = find_text(event, "type");
            const std::string* name = find_text(event, "channel");
            if (kind && *kind == "joined" && name && *name == channel) {
                return true;
            }
        }
        if (const json::Value* list = find_member(state, "joined")) {
            for (const json::Value& name : *list->get_if<json::Value::Array>()) {
                if (const auto* text = name.get_if<std::string>(); text && *text == channel) {
                    return true;
                }
            }
        }
        return false;
    }

    // Why the connection ended or waits to try again: the last reason an
    // event gave, else the one of the starting state.
    std::string reason() const {
        std::string found;
        if (const std::string* from_state = find_text(state, "reason")) {
            found = *from_state;
        }
        for (const json::Value& event : events) {
            if (const std::string* text = find_text(event, "reason")) {
                found = *text;
            }
        }
        return found;
    }

    // The starting status and the event types seen, for failure messages.
    std::string summary() const {
        const std::string* status = find_text(state, "status");
        std::string text = "from " + (status ? *status : "?") + ": ";
        for (const json::Value& event : events) {
            const std::string* kind = find_text(event, "type");
            const std::string* reason = find_text(event, "reason");
            text += (kind ? *kind : "?") + (reason ? " (" + *reason + ")" : "") + "; ";
        }
        return text;
    }
};

class LiveConnectTest : protected OpenProfileFile, public SettingsDispatchTest {
protected:
    LiveConnectTest()
        : SettingsDispatchTest(profile_state(file.path(), file.handle()), RuntimeOptions{2, 4}) {}

    ~LiveConnectTest() override {
        for (auto& [id, running] : *states.sessions.lock()) {
            stop_connection(running.handle);
        }
        states.sessions.lock()->clear();
    }

    void save(const LiveServer& server) {
        file.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, details) "
            "VALUES (" +
            std::to_string(server.id) + ", 'live" + std::to_string(server.id) + "', " +
            sql_text(server.host) + ", " + std::to_string(server.port) + ", " +
            sql_text(server.nickname) + ", " + (server.tls ? "1" : "0") + ", 0, " +
            sql_text(server.details) + ");");
    }

    // The JSON of the trusted roots in the PEM file at `path`, as
    // load_trusted_roots hands them to the interface for a server's details.
    std::string trusted_roots(const std::string& path) {
        return call("load_trusted_roots", R"({"path": ")" + path + R"("})");
    }

    // Follows server `id` until `done` says so, its connection has ended or
    // `limit` has passed.
    FollowedServer follow(std::int64_t id, const std::function<bool(const FollowedServer&)>& done,
                          std::chrono::seconds limit = kHangGuard) {
        ServerFollower follower(dispatcher, id);
        FollowedServer seen;
        std::size_t read = 0;
        follower.poll_until(
            [&] {
                for (; read < follower.replies().size(); ++read) {
                    seen.add(follower.replies()[read]);
                }
                return done(seen);
            },
            limit);
        return seen;
    }

    // Stops server `id`'s connection and takes it out of `Sessions`.
    void stop(std::int64_t id) {
        auto running = states.sessions.lock();
        if (auto found = running->find(id); found != running->end()) {
            stop_connection(found->second.handle);
            running->erase(found);
        }
    }

    StsMap saved_sts_policies() {
        auto guard = file.handle()->lock();
        EXPECT_TRUE(guard->has_value());
        auto map = load_sts_map(**guard);
        EXPECT_TRUE(map);
        return map ? std::move(map).value() : StsMap{};
    }
};

}  // namespace vorn::test
