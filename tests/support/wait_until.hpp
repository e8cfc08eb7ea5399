// Polling for a condition that another process or thread makes true, for
// tests that watch something they cannot be told about.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace vorn::test {

// Checks `done` every 50 ms until it holds (true) or `limit` has passed
// (false).
template <class Done>
bool wait_until(Done done, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Checks `done` every 50 ms until it holds, however long that takes: on a
// loaded machine any step may be slow, and the test's one hang limit (its
// CTest timeout) ends a wait that never ends. A wait still going after a
// minute says once on standard error what it waits for, so the log of a
// hung test names the step it hung in.
template <class Done>
void wait_until(const std::string& what, Done done) {
    const auto noted = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool said = false;
    while (!done()) {
        if (!said && std::chrono::steady_clock::now() > noted) {
            std::fprintf(stderr, "still waiting for %s\n", what.c_str());
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// As the wait above, for an answer that can stop being possible: each time
// round `lost` gives why it can no longer come (the program that would give
// it has ended, say), or nothing; that reason ends the wait at once and is
// given back. Nothing once `done` holds. The note after a minute carries
// `account()`, what the waiter has seen so far.
template <class Done, class Lost, class Account>
std::optional<std::string> wait_until(const std::string& what, Done done, Lost lost,
                                      Account account) {
    const auto noted = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool said = false;
    while (!done()) {
        if (std::optional<std::string> why = lost()) {
            return why;
        }
        if (!said && std::chrono::steady_clock::now() > noted) {
            std::fprintf(stderr, "still waiting for %s%s\n", what.c_str(), account().c_str());
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace vorn::test
