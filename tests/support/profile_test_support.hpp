// Shared helpers of the profile tests: the sqlite3 shell
// that builds fixture databases, and readers of rows and schema shapes.
//
// Fixtures are written with the shell rather than with the code under test,
// so that a mistake in the store's own SQL cannot hide itself.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vorn::test {

// Runs `sql` through the sqlite3 shell on `database`; true when it succeeded.
inline bool run_sqlite3(const std::filesystem::path& database, const std::string& sql) {
    // Close-on-exec, so that a program another thread starts meanwhile holds
    // no end of the pipe and the shell still sees the end of its input.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::execlp("sqlite3", "sqlite3", "-bail", "-batch", database.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string script = sql + "\n";
    const bool written =
        ::write(input[1], script.data(), script.size()) == static_cast<ssize_t>(script.size());
    ::close(input[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every row of `sql`, each as its columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> query_rows(const std::filesystem::path& database,
                                           const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << database;
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    }
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i > 0) {
                row += '|';
            }
            const auto* text = sqlite3_column_text(statement, i);
            row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline std::string query_one(const std::filesystem::path& database, const std::string& sql) {
    const auto rows = query_rows(database, sql);
    return rows.empty() ? std::string("<no row>") : rows.front();
}

// The shape of a schema: sqlite_master (SQL text without quotes and white
// space, which renames and rebuilds change), then every table's columns,
// indexes and indexed columns.
inline std::vector<std::string> schema_shape(const std::filesystem::path& database) {
    std::vector<std::string> shape;
    const auto objects =
        query_rows(database,
                   "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY "
                   "type, name");
    for (auto object : objects) {
        object.erase(std::remove_if(object.begin(), object.end(),
                                    [](char c) { return c == '"' || c == ' '; }),
                     object.end());
        shape.push_back("master " + object);
    }
    for (const auto& table :
         query_rows(database, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        for (const auto& column : query_rows(database, "PRAGMA table_info('" + table + "')")) {
            shape.push_back("column " + table + " " + column);
        }
        for (const auto& index : query_rows(
                 database, "SELECT name, \"unique\", origin, partial FROM pragma_index_list('" +
                               table + "') ORDER BY name")) {
            shape.push_back("index " + table + " " + index);
            const auto name = index.substr(0, index.find('|'));
            for (const auto& part : query_rows(database, "PRAGMA index_info('" + name + "')")) {
                shape.push_back("index column " + name + " " + part);
            }
        }
    }
    return shape;
}

// A digest of a file's bytes, to tell whether it changed without printing it.
inline std::size_t file_digest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return std::hash<std::string>{}(content.str());
}

}  // namespace vorn::test
