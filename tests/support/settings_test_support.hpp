// A fresh profile file in a temporary folder, for the settings document tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/profile/database/profile_store.hpp"
#include "tests/support/profile_test_support.hpp"

namespace vorn::testing {

class SettingsProfile {
public:
    SettingsProfile() : m_path(m_folder / "profile.db") {
        auto opened = ProfileStore::open(m_path);
        if (!opened) {
            ADD_FAILURE() << opened.error().debug_text();
            return;
        }
        m_store.emplace(std::move(opened).value());
    }

    ProfileStore& store() { return *m_store; }
    const std::filesystem::path& path() const { return m_path; }

    // The stored text of `key`, read apart from the code under test.
    std::string stored(const std::string& key) const {
        return query_one(m_path, "SELECT value FROM settings WHERE name='" + key + "'");
    }
    // Stores `sql_value` (an SQL literal) under `key` with the sqlite3 shell.
    void put(const std::string& key, const std::string& sql_value) const {
        ASSERT_TRUE(run_sqlite3(
            m_path, "INSERT OR REPLACE INTO settings VALUES ('" + key + "', " + sql_value + ");"));
    }
    // Stores `text` as a JSON document under `key`.
    void put_text(const std::string& key, const std::string& text) const {
        std::string literal = "'";
        for (const char c : text) {
            literal += c;
            if (c == '\'') {
                literal += '\'';
            }
        }
        put(key, literal + "'");
    }

private:
    TempFolder m_folder;
    std::filesystem::path m_path;
    std::optional<ProfileStore> m_store;
};

}  // namespace vorn::testing
