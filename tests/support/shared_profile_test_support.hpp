// A real profile file behind the shared profile handle, for the tests of the
// store tasks and of the journal: a settable clock, rows written by the
// sqlite3 shell apart from the code under test, and a way to break the
// profile database lock as a failed holder would.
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

#include "core/profile/database/shared_profile.hpp"
#include "tests/support/history_test_support.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn::testing {

class SharedProfileFile {
public:
    SharedProfileFile()
        : m_path(m_folder / "profile.db"), m_now(std::make_shared<std::atomic<std::int64_t>>()) {
        *m_now = kTestNowSeconds * 1000;
        auto opened = ProfileStore::open(m_path, clock());
        if (!opened) {
            ADD_FAILURE() << opened.error().debug_text();
            m_handle = make_profile_handle(std::nullopt);
            return;
        }
        m_handle = make_profile_handle(std::move(opened).value());
    }

    const ProfileHandle& handle() const { return m_handle; }
    ProfileDatabase& database() const { return *m_handle; }
    const std::filesystem::path& path() const { return m_path; }

    // A clock that reads the time last set, in milliseconds since 1970.
    WallClock clock() const {
        return [now = m_now] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(now->load()));
        };
    }
    void set_now_ms(std::int64_t milliseconds) { *m_now = milliseconds; }

    // Runs `sql` on the shared connection itself (a pragma that must hold for
    // that connection, for instance).
    void execute(const std::string& sql) const {
        auto guard = m_handle->lock();
        ASSERT_TRUE(guard->has_value());
        auto done = (*guard)->execute(sql);
        ASSERT_TRUE(done) << done.error().debug_text();
    }

    // Writes through the shell, apart from the code under test.
    void sql(const std::string& text) const { ASSERT_TRUE(run_sqlite3(m_path, text)) << text; }

    void add_server(std::int64_t id, const std::string& nickname = "me",
                    const std::string& casemapping = "rfc1459") const {
        sql("INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping) "
            "VALUES (" +
            std::to_string(id) + ", 'net" + std::to_string(id) + "', 'irc.example', 6697, " +
            sql_text(nickname) + ", 1, 0, " + sql_text(casemapping) + ");");
    }

    void add_line(std::int64_t server_id, const std::string& buffer, const std::string& sender,
                  const std::string& text, std::int64_t created_at,
                  const std::optional<std::string>& msgid = std::nullopt) const {
        sql("INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) VALUES (" +
            std::to_string(server_id) + ", " + sql_text(buffer) + ", " + sql_text(sender) + ", " +
            sql_text(text) + ", " + std::to_string(created_at) + ", " +
            (msgid ? sql_text(*msgid) : std::string("NULL")) + ");");
    }

    // Leaves the lock broken, as a holder that failed mid-operation does.
    void break_lock() const {
        try {
            auto guard = m_handle->lock();
            throw std::runtime_error("failed while holding the profile");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(m_handle->is_poisoned());
    }

    std::vector<std::string> rows(const std::string& query) const {
        return query_rows(m_path, query);
    }
    std::string one(const std::string& query) const { return query_one(m_path, query); }

private:
    TempFolder m_folder;
    std::filesystem::path m_path;
    // Atomic: the journal's blocking threads read it.
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
    ProfileHandle m_handle;
};

}  // namespace vorn::testing
