// A fresh profile file in a temporary folder for the store, history, settings
// and journal tests: a settable clock, rows written and read by the sqlite3
// shell apart from the code under test, and the store either on its own (for
// tests on one thread) or behind the shared profile handle, with a way to
// break the profile database lock as a failed holder would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/base/wall_clock.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "tests/support/profile_test_support.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn::test {

// 2023-11-14 22:13:20 UTC, a whole second.
inline constexpr std::int64_t kTestNowSeconds = 1'700'000'000;
inline constexpr std::int64_t kSecondsPerDayForTests = 86400;

// An SQL string literal of `text`.
inline std::string sql_text(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) {
        literal += c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    return literal + "'";
}

class TestProfile {
public:
    TestProfile()
        : m_path(m_folder / "profile.db"),
          m_now(std::make_shared<std::atomic<std::int64_t>>(kTestNowSeconds * 1000)) {
        auto opened = ProfileStore::open(m_path);
        if (!opened) {
            ADD_FAILURE() << opened.error().debug_text();
            return;
        }
        m_store.emplace(std::move(opened).value());
    }

    const std::filesystem::path& path() const { return m_path; }

    // The store itself, for tests on one thread. Not offered once handle()
    // has shared it.
    ProfileStore& store() {
        if (!m_store) {
            throw FatalError("the test profile's store is not open or already shared");
        }
        return *m_store;
    }

    // The store behind the profile database lock, as the journal and the
    // store tasks hold it; the first call moves the store there.
    const ProfileHandle& handle() {
        if (!m_handle) {
            m_handle = make_profile_handle(std::move(m_store));
            m_store.reset();
        }
        return m_handle;
    }
    ProfileDatabase& database() { return *handle(); }

    // A clock that reads the time last set, in milliseconds since 1970.
    // Atomic: the journal's blocking threads read it.
    WallClock clock() const {
        return [now = m_now] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(now->load()));
        };
    }
    void set_now_ms(std::int64_t milliseconds) { *m_now = milliseconds; }

    // Runs `sql` on the shared connection itself (a pragma that must hold for
    // that connection, for instance).
    void execute(const std::string& sql) {
        auto guard = handle()->lock();
        ASSERT_TRUE(guard->has_value());
        auto done = (*guard)->execute(sql);
        ASSERT_TRUE(done) << done.error().debug_text();
    }

    // Leaves the lock broken, as a holder that failed mid-operation does.
    void break_lock() {
        try {
            auto guard = handle()->lock();
            throw std::runtime_error("failed while holding the profile");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(handle()->is_poisoned());
    }

    // Writes through the shell, apart from the code under test.
    void sql(const std::string& text) const { ASSERT_TRUE(run_sqlite3(m_path, text)) << text; }

    // A saved server named "net<id>" with the nickname "me".
    void add_server(std::int64_t id) const { add_server(id, "net" + std::to_string(id)); }
    void add_server(std::int64_t id, const std::string& name, const std::string& nickname = "me",
                    const std::string& casemapping = "rfc1459", bool removed = false) const {
        sql("INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
            "removed) VALUES (" +
            std::to_string(id) + ", " + sql_text(name) + ", 'irc.example', 6697, " +
            sql_text(nickname) + ", 1, 0, " + sql_text(casemapping) + ", " + (removed ? "1" : "0") +
            ");");
    }

    // A line written directly, `created_at` in seconds.
    void add_line(std::int64_t server_id, const std::string& buffer, const std::string& sender,
                  const std::string& text, std::int64_t created_at,
                  const std::optional<std::string>& msgid = std::nullopt) const {
        sql("INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) VALUES (" +
            std::to_string(server_id) + ", " + sql_text(buffer) + ", " + sql_text(sender) + ", " +
            sql_text(text) + ", " + std::to_string(created_at) + ", " +
            (msgid ? sql_text(*msgid) : std::string("NULL")) + ");");
    }

    // The stored text of the setting `key`.
    std::string stored(const std::string& key) const {
        return one("SELECT value FROM settings WHERE name=" + sql_text(key));
    }
    // Stores `sql_value` (an SQL literal) under `key`.
    void put(const std::string& key, const std::string& sql_value) const {
        sql("INSERT OR REPLACE INTO settings VALUES (" + sql_text(key) + ", " + sql_value + ");");
    }
    // Stores `text` as a JSON document under `key`.
    void put_text(const std::string& key, const std::string& text) const {
        put(key, sql_text(text));
    }

    std::vector<std::string> rows(const std::string& query) const {
        return query_rows(m_path, query);
    }
    std::string one(const std::string& query) const { return query_one(m_path, query); }

private:
    TempFolder m_folder;
    std::filesystem::path m_path;
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
    std::optional<ProfileStore> m_store;
    ProfileHandle m_handle;
};

}  // namespace vorn::test
