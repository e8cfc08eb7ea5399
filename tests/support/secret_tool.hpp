// The user's own view of the Secret Service, for the credential tests:
// `secret-tool` reads entries back byte for byte and plants values that vorn
// did not write. Header-only, so unit tests can use it without the
// integration support library.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

struct ToolRun {
    int status = -1;
    std::string output;  // what it wrote to standard output, unchanged
};

// Runs secret-tool with `arguments`, `input` on its standard input.
inline ToolRun run_secret_tool(const std::vector<std::string>& arguments,
                               std::string_view input = {}) {
    // The caller has threads (the runtime, GLib's), and one of them may hold
    // the allocator's lock at the fork: the child must not allocate, or it
    // can wait for that lock for ever. So everything it uses is made first.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("secret-tool"));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Close-on-exec, so that a tool another thread starts meanwhile holds no
    // end of these pipes and the read below still sees the end.
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) {
        return {};
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        ::execvp("secret-tool", argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    ToolRun run;
    std::size_t written = 0;
    while (written < input.size()) {
        const auto n = ::write(to_child[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(to_child[1]);
    char buffer[4096];
    for (;;) {
        const auto n = ::read(from_child[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The stored bytes of (service, account), or none when secret-tool finds no
// entry.
inline std::optional<std::string> secret_tool_lookup(const std::string& service,
                                                     const std::string& account) {
    auto run = run_secret_tool({"lookup", "service", service, "account", account});
    if (run.status != 0) {
        return std::nullopt;
    }
    return run.output;
}

// Files `value` under (service, account) as another program would.
inline bool secret_tool_store(const std::string& service, const std::string& account,
                              std::string_view value) {
    return run_secret_tool({"store", "--label=planted", "service", service, "account", account},
                           value)
               .status == 0;
}

// How many entries secret-tool finds under (service, account), whatever
// else they are filed under.
inline int secret_tool_count(const std::string& service, const std::string& account) {
    const auto run = run_secret_tool({"search", "--all", "service", service, "account", account});
    int count = 0;
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = std::min(run.output.find('\n', at), run.output.size());
        count += run.output.compare(at, 2, "[/") == 0 ? 1 : 0;
        at = end + 1;
    }
    return count;
}

}  // namespace vorn::test
