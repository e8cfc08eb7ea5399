#include "tests/support/status_notifier_watcher.hpp"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/text_files.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {

namespace {

// Far beyond what any of these tools takes on a loaded machine, and well
// inside the test's hang limit.
constexpr std::chrono::seconds kCommandGuard{60};

const std::string kMockCall =
    "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
    "/StatusNotifierWatcher --method org.freedesktop.DBus.Mock.";

}  // namespace

std::string command_output(const std::string& command) {
    std::string out;
    // A screen or bus tool that never ends would hang the test silently, with
    // no step named in its log; past the guard it is ended and named, and the
    // caller's wait asks again.
    FILE* pipe = ::popen(
        ("timeout -k 5 " + std::to_string(kCommandGuard.count()) + " " + command + " 2>/dev/null")
            .c_str(),
        "r");
    if (pipe == nullptr) {
        return out;
    }
    char chunk[4096];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
        out.append(chunk, got);
    }
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 124 || WEXITSTATUS(status) == 137)) {
        std::fprintf(stderr, "did not end within %lld s: %s\n",
                     static_cast<long long>(kCommandGuard.count()), command.c_str());
    }
    return out;
}

StatusNotifierWatcherDouble::StatusNotifierWatcherDouble(const test::TempFolder& folder)
    : m_out((folder / "watcher.out").string()),
      m_err((folder / "watcher.err").string()),
      m_process({"/usr/bin/python3", "-m", "dbusmock", "org.kde.StatusNotifierWatcher",
                 "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"},
                {}, m_out, m_err) {
    // The mock takes a moment to own its name (long on a loaded machine); its
    // first answered call says it is there.
    wait_until("the StatusNotifier watcher double to answer", [] {
        return command_output(kMockCall + "AddMethod '' RegisterStatusNotifierItem s '' ''")
                   .find("()") != std::string::npos;
    });
    command_output(kMockCall +
                   "AddProperties org.kde.StatusNotifierWatcher "
                   "\"{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, "
                   "'RegisteredStatusNotifierItems': <@as []>}\"");
}

std::string StatusNotifierWatcherDouble::log() const {
    return read_file(m_out) + read_file(m_err);
}

StatusNotifierWatcherDouble::~StatusNotifierWatcherDouble() {
    m_process.stop();
}

}  // namespace vorn::test
