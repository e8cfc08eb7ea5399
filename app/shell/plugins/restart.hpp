// Restarting the program in place after an update: the running file is
// executed again with the arguments it was started with.
#pragma once

#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace vorn {

class ProcessRestart {
public:
    explicit ProcessRestart(std::vector<std::string> arguments)
        : m_arguments(std::move(arguments)) {}

    // Returns only when the program could not be started again.
    Result<void, std::string> restart() const;

private:
    std::vector<std::string> m_arguments;
};

}  // namespace vorn
