// POSIX process handling behind ChildProcess: posix_spawn with redirected
// output, a polling wait with a bound, and a stop that never leaves a process
// behind.
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/base/fatal_error.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"

// Runs a program with its output sent to files and tracks it through two members: it counts as
// running while `m_pid` is positive and `m_status` is empty. Both waits collect the child with
// waitpid and store the decoded status, so later calls answer from `m_status` without touching the
// pid. `stop` relies on `wait_for`, and the destructor and move assignment rely on `stop`.
// `run_program` joins a start, a bounded wait and the reading of stderr.
extern char** environ;

namespace vorn::test {
namespace {

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, which a program exiting with 137
// would give too.
int decode_status(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}

// The result points into `texts`, whose strings must stay alive and unchanged while it is used.
// The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env,
                           const std::string& stdout_path, const std::string& stderr_path) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    // An extra entry replaces an inherited one of its name: getenv finds the
    // first of two.
    const auto overridden = [&extra_env](const std::string& entry) {
        // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHEXT=.a" in place.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& extra : extra_env) {
            if (extra.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) {
            env.emplace_back(*entry);
        }
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto arg_ptrs = pointers(args);
    auto env_ptrs = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        throw FatalError("cannot start " + argv.at(0) + ": " + std::strerror(rc));
    }
    m_pid = pid;
}

// The source is left with pid -1 and no status, so only the new owner will stop the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, {})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old child must end before its pid is overwritten, since nothing else here could stop
        // or collect it afterwards.
        if (running()) {
            stop();
        }
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, {});
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (running()) {
        stop();
    }
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // A collected pid may be given to another process, so it must not be waited on again.
    if (m_pid <= 0 || m_status) {
        return m_status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int raw = 0;
        pid_t done = waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_status = decode_status(raw);
            return m_status;
        }
        // An interrupted call is tried again; any other error is final, and storing -1 makes
        // `running` false.
        if (done < 0 && errno != EINTR) {
            m_status = -1;
            return m_status;
        }
        // Checked after the poll, so even a limit of zero notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::wait() {
    while (m_pid > 0 && !m_status) {
        int raw = 0;
        const pid_t done = waitpid(m_pid, &raw, 0);
        if (done == m_pid) {
            m_status = decode_status(raw);
        } else if (done < 0 && errno != EINTR) {
            m_status = -1;
        }
    }
    return m_status.value_or(-1);
}

int ChildProcess::stop() {
    if (!running()) {
        return m_status.value_or(-1);
    }
    kill(m_pid, SIGTERM);
    if (auto status = wait_for(std::chrono::seconds(5))) {
        return *status;
    }
    // SIGKILL cannot be caught, but the child still has to be waited for, or it would stay as a
    // zombie.
    kill(m_pid, SIGKILL);
    return wait_for(std::chrono::seconds(5)).value_or(-1);
}

RunResult run_program(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env, std::chrono::milliseconds limit) {
    // Declared before `child`, so the folder outlives the process that writes into it.
    test::TempFolder dir;
    const auto err = dir.path() / "stderr";
    ChildProcess child(argv, extra_env, "/dev/null", err.string());
    RunResult result;
    if (auto status = child.wait_for(limit)) {
        result.status = *status;
    } else {
        // The status from `stop` is dropped: `result` keeps its initial -1, which tells a timeout
        // from a normal exit.
        child.stop();
    }
    result.stderr_text = read_file(err);
    return result;
}

}  // namespace vorn::test
