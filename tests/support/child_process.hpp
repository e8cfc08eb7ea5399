// A child process for the integration tests: the scripted server and the
// little test clients run as separate programs, and a test needs to start one,
// wait for it with a bound, read what it wrote to stderr and be sure it is gone
// when the test ends, whatever happened.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test {

class ChildProcess {
public:
    // Starts argv[0] (an absolute path) with the given arguments and extra
    // environment entries ("NAME=value", in place of an inherited one of that
    // name); stdout and stderr go to the files
    // given. Throws FatalError when the program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                 const std::string& stdout_path, const std::string& stderr_path);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Waits up to `limit` for the process to end; gives its exit status, or
    // 128 + the signal that ended it, or nothing when it is still running.
    std::optional<int> wait_for(std::chrono::milliseconds limit);

    // Waits for the process to end, however long that takes (the test's hang
    // limit bounds it); gives its status as wait_for does.
    int wait();

    // Ends the process (SIGTERM, then SIGKILL after a short grace) and gives
    // its status as wait_for does.
    int stop();

    bool running() const { return m_pid > 0 && !m_status; }
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    std::optional<int> m_status;
};

// Runs a program to its end (at most `limit`) and gives its exit status and
// what it wrote to stderr. A program still running at the limit is stopped
// and reported with status -1.
struct RunResult {
    int status = -1;
    std::string stderr_text;
};
RunResult run_program(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env, std::chrono::milliseconds limit);

}  // namespace vorn::test
