#include "tests/support/status_notifier_watcher.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

#include "tests/support/wait_until.hpp"

namespace vorn::test {

namespace {

const std::string kMockCall =
    "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
    "/StatusNotifierWatcher --method org.freedesktop.DBus.Mock.";

}  // namespace

std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                               ::pclose);
    if (!pipe) {
        return out;
    }
    char chunk[4096];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe.get())) {
        out.append(chunk, got);
    }
    return out;
}

StatusNotifierWatcherDouble::StatusNotifierWatcherDouble(const test::TempFolder& folder)
    : m_process({"/usr/bin/python3", "-m", "dbusmock", "org.kde.StatusNotifierWatcher",
                 "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"},
                {}, (folder / "watcher.out").string(), (folder / "watcher.err").string()) {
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

StatusNotifierWatcherDouble::~StatusNotifierWatcherDouble() {
    m_process.stop();
}

}  // namespace vorn::test
