// FatalError: a failure that ends the task it happens in.
//
// Only broken invariants throw it (a poisoned lock, an exhausted revision
// counter, a queue asked for with no room). Expected failures are Results.
// Every spawned task catches it at its boundary, writes the text to standard
// error and ends that task alone.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& text) : std::runtime_error(text) {}
    explicit FatalError(const char* text) : std::runtime_error(text) {}
};

}  // namespace vorn
