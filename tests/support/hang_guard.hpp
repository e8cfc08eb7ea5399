// How long a test waits for anything it started before it calls the run hung.
#pragma once

#include <chrono>

namespace vorn::test {

// A guard, not a speed check: a checked build on a loaded small machine can
// take minutes over what takes seconds alone, so the guard stays just under
// the one limit CTest gives an integration test (300 s).
inline constexpr std::chrono::seconds kHangGuard{240};

}  // namespace vorn::test
