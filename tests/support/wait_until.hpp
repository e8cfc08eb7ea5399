// Polling for a condition that another process or thread makes true, with a
// bound, for tests that watch something they cannot be told about.
#pragma once

#include <chrono>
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

}  // namespace vorn::test
