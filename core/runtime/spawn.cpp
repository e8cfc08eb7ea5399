// The completion handler of spawned tasks (see spawn.hpp).
#include "core/runtime/spawn.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "core/base/fatal_error.hpp"

namespace vorn {

namespace {

// One write per report, so that reports of tasks ending on different threads
// never interleave within a line.
void write_line(const char* text) {
    const std::string line = std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void report_task_failure(std::exception_ptr failure) {
    if (!failure) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const FatalError& fatal) {
        write_line(fatal.what());
    } catch (const std::exception& other) {
        write_line(other.what());
    } catch (...) {
        write_line("a task ended with an unknown exception");
    }
}

void detail::TaskEnd::operator()(std::exception_ptr failure) const {
    report_task_failure(std::move(failure));
}

}  // namespace vorn
