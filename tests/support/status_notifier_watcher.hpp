// python3-dbusmock standing in for the desktop panel's StatusNotifier watcher
// on the test's private session bus: it owns the watcher's name, accepts
// RegisterStatusNotifierItem and says a host is registered, as a panel would.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn::test {

class StatusNotifierWatcherDouble {
public:
    // Returns once the watcher answers on the bus.
    explicit StatusNotifierWatcherDouble(const test::TempFolder& folder);
    StatusNotifierWatcherDouble(const StatusNotifierWatcherDouble&) = delete;
    StatusNotifierWatcherDouble& operator=(const StatusNotifierWatcherDouble&) = delete;
    ~StatusNotifierWatcherDouble();

    // Whether the mock has ended, and so answers no registration.
    bool ended() { return m_process.wait_for(std::chrono::milliseconds(0)).has_value(); }
    // What the mock recorded of the calls it got, then its error output.
    std::string log() const;

private:
    std::string m_out;
    std::string m_err;
    ChildProcess m_process;
};

// Runs a shell command and gives what it wrote to standard output.
std::string command_output(const std::string& command);

}  // namespace vorn::test
