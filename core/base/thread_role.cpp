#include "core/base/thread_role.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorn {

namespace {

// Set once by each worker thread for itself; no other thread reads it.
thread_local bool t_connection_worker = false;

}  // namespace

void mark_connection_worker() noexcept {
    t_connection_worker = true;
}

bool on_connection_worker() noexcept {
    return t_connection_worker;
}

void OffConnectionWorkers::check([[maybe_unused]] const char* lock_name) noexcept {
#ifndef NDEBUG
    if (t_connection_worker) {
        std::fprintf(stderr,
                     "vorn: a thread that carries connections took a lock it must never wait "
                     "for (the lock whose failure reads \"%s\")\n",
                     lock_name);
        std::abort();
    }
#endif
}

}  // namespace vorn
