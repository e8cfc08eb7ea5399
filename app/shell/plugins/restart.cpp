/*
 * Replaces the process image by executing /proc/self/exe with the stored arguments.
 */
#include "app/shell/plugins/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorn {

Result<void, std::string> ProcessRestart::restart() const {
    std::vector<char*> argv;
    argv.reserve(m_arguments.size() + 1);
    for (const std::string& argument : m_arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // A successful execv discards this process's memory, so output still buffered in stdio would
    // be lost without this flush.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return fail(std::string(std::strerror(errno)));
}

}  // namespace vorn
