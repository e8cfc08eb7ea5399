// The main thread's event loop and its one way out: an exit request with a
// code, which any thread may make; the loop carries it out.
#pragma once

#include <atomic>

namespace vorn {

class EventLoop {
public:
    // Runs until an exit request; the requested code.
    int run();
    // Safe from any thread; the first request's code wins.
    void request_exit(int code);

private:
    std::atomic<bool> m_exiting{false};
    std::atomic<int> m_code{0};
};

}  // namespace vorn
