// A fresh profile file for the history, draft, ignore and feed tests, with a
// settable clock and servers written by the sqlite3 shell, apart from the
// code under test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profile/database/profile_store.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn::testing {

// 2023-11-14 22:13:20 UTC, a whole second.
inline constexpr std::int64_t kTestNowSeconds = 1'700'000'000;
inline constexpr std::int64_t kSecondsPerDayForTests = 86400;

// An SQL string literal of `text`.
inline std::string sql_text(const std::string& text) {
    // Doubling each quote keeps it inside the literal: it's becomes 'it''s'.
    std::string literal = "'";
    for (const char c : text) {
        literal += c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    return literal + "'";
}

// Keeps a store open on a profile file in its own temporary folder, while the SQL helpers reach
// the same file by its path. The store and the test share one time value, so moving the clock
// takes effect without reopening.
class HistoryProfile {
public:
    HistoryProfile() : m_path(m_folder / "profile.db"), m_now(std::make_shared<std::int64_t>()) {
        *m_now = kTestNowSeconds * 1000;
        // The time is set before this call because the store is given the clock here. On failure
        // the test is marked failed and `m_store` stays empty, so `store()` must not be used then.
        auto opened = ProfileStore::open(m_path, clock());
        if (!opened) {
            ADD_FAILURE() << opened.error().debug_text();
            return;
        }
        m_store.emplace(std::move(opened).value());
    }

    ProfileStore& store() { return *m_store; }
    const std::filesystem::path& path() const { return m_path; }

    // A clock that reads the time last set, in milliseconds since 1970.
    WallClock clock() const {
        // The lambda holds its own share of the time value, so copies of the clock follow
        // `set_now_ms` and stay valid even after this object is gone.
        return [now = m_now] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(*now));
        };
    }
    void set_now_ms(std::int64_t milliseconds) { *m_now = milliseconds; }

    // ASSERT_TRUE returns only from this function: the test is marked failed, but the caller
    // carries on with its next statement.
    void sql(const std::string& text) const { ASSERT_TRUE(run_sqlite3(m_path, text)) << text; }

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
        // A missing msgid is written as a bare NULL; passing it through `sql_text` would store the
        // text 'NULL' instead. The time here is in seconds, unlike the milliseconds of
        // `set_now_ms`.
        sql("INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) VALUES (" +
            std::to_string(server_id) + ", " + sql_text(buffer) + ", " + sql_text(sender) + ", " +
            sql_text(text) + ", " + std::to_string(created_at) + ", " +
            (msgid ? sql_text(*msgid) : std::string("NULL")) + ");");
    }

    std::vector<std::string> rows(const std::string& query) const {
        return query_rows(m_path, query);
    }
    std::string one(const std::string& query) const { return query_one(m_path, query); }

private:
    // Order matters: `m_path` is built from `m_folder`, and as members are destroyed in reverse,
    // the store goes before the folder that holds its file.
    TempFolder m_folder;
    std::filesystem::path m_path;
    std::shared_ptr<std::int64_t> m_now;
    std::optional<ProfileStore> m_store;
};

}  // namespace vorn::testing
