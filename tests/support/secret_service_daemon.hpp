// gnome-keyring's Secret Service started by a test on its private session bus
// (with_private_bus.sh names the start script in VORN_START_SECRET_SERVICE),
// ended by its process id with the test or earlier, when the test takes the
// service away while the program runs.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/base/fatal_error.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {

class SecretServiceDaemon {
public:
    SecretServiceDaemon() {
        const char* script = std::getenv("VORN_START_SECRET_SERVICE");
        if (script == nullptr) {
            throw FatalError("VORN_START_SECRET_SERVICE is not set (run with with_private_bus.sh)");
        }
        const auto pid_file = m_dir.path() / "pid";
        ChildProcess start({"/bin/bash", script}, {}, pid_file.string(),
                           (m_dir.path() / "stderr").string());
        if (start.wait_for(kHangGuard) != 0) {
            throw FatalError("the Secret Service did not start");
        }
        m_pid = std::stoi(read_file(pid_file));
    }
    SecretServiceDaemon(const SecretServiceDaemon&) = delete;
    SecretServiceDaemon& operator=(const SecretServiceDaemon&) = delete;
    ~SecretServiceDaemon() { stop(); }

    // Ends the daemon and returns once its name has left the bus.
    void stop() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        m_pid = 0;
        wait_until(
            [] {
                return std::system(
                           "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                           "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                           "string:org.freedesktop.secrets 2>/dev/null | "
                           "grep -q 'boolean false'") == 0;
            },
            kHangGuard);
    }

private:
    TempFolder m_dir;
    int m_pid = 0;
};

}  // namespace vorn::test
