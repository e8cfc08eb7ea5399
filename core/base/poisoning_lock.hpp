// A value behind a lock that remembers a failed holder.
//
// When an exception leaves a guard's scope, the value may be half-updated, so
// the lock is marked failed and every later holder is refused with the lock's
// fixed text ("core lock poisoned", "settings lock poisoned", ...). The core
// treats that as fatal (lock() throws FatalError); the desktop turns it into
// its user sentence through try_lock()/try_lock_shared().
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/fatal_error.hpp"
#include "core/base/result.hpp"
#include "core/base/thread_role.hpp"

namespace vorn {

// The fixed texts of the core's locks.
inline constexpr const char* kCoreLockPoisoned = "core lock poisoned";
inline constexpr const char* kSubscriptionLockPoisoned = "subscription lock poisoned";
inline constexpr const char* kSettingsLockPoisoned = "settings lock poisoned";
inline constexpr const char* kIgnoreListLockPoisoned = "ignore list lock poisoned";
inline constexpr const char* kChannelListLockPoisoned = "channel list lock poisoned";

// The error of a refused holder: the lock's fixed text.
struct LockPoisoned {
    std::string text;
};

// `Check` is called before every wait for the lock (thread_role.hpp).
template <class T, class Mutex = std::mutex, class Check = AnyThread>
class PoisoningLock {
    template <class Lock, class Ref>
    class BasicGuard {
    public:
        BasicGuard(BasicGuard&&) noexcept = default;
        BasicGuard& operator=(BasicGuard&&) = delete;
        BasicGuard(const BasicGuard&) = delete;

        ~BasicGuard() {
            // A writer left by unwinding (more exceptions in flight than when it
            // was taken) may leave the value half-changed; a reader cannot.
            if constexpr (std::is_same_v<Lock, std::unique_lock<Mutex>>) {
                if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry) {
                    m_owner->m_failed.store(true, std::memory_order_relaxed);
                }
            }
        }

        Ref operator*() const { return m_owner->m_value; }
        auto* operator->() const { return &m_owner->m_value; }

    private:
        friend class PoisoningLock;
        BasicGuard(PoisoningLock* owner, Lock lock)
            : m_owner(owner),
              m_lock(std::move(lock)),
              m_exceptions_at_entry(std::uncaught_exceptions()) {}

        PoisoningLock* m_owner;
        Lock m_lock;
        int m_exceptions_at_entry;
    };

public:
    using Guard = BasicGuard<std::unique_lock<Mutex>, T&>;
    using SharedGuard = BasicGuard<std::shared_lock<Mutex>, const T&>;

    template <class... Args>
    explicit PoisoningLock(const char* poisoned_text, Args&&... args)
        : m_value(std::forward<Args>(args)...), m_poisoned_text(poisoned_text) {}

    PoisoningLock(const PoisoningLock&) = delete;
    PoisoningLock& operator=(const PoisoningLock&) = delete;

    // Exclusive access; a failed lock is fatal.
    Guard lock() {
        auto guard = try_lock();
        if (!guard) {
            throw FatalError(guard.error().text);
        }
        return std::move(guard).value();
    }

    // Exclusive access, or the lock's fixed text when a holder failed.
    Result<Guard, LockPoisoned> try_lock() {
        Check::check(m_poisoned_text);
        std::unique_lock<Mutex> held(m_mutex);
        if (m_failed.load(std::memory_order_relaxed)) {
            return fail(LockPoisoned{m_poisoned_text});
        }
        return Guard(this, std::move(held));
    }

    // Shared (read) access, for reader-writer mutexes.
    SharedGuard lock_shared() requires requires(Mutex& m) { m.lock_shared(); }
    {
        auto guard = try_lock_shared();
        if (!guard) {
            throw FatalError(guard.error().text);
        }
        return std::move(guard).value();
    }

    Result<SharedGuard, LockPoisoned> try_lock_shared() requires requires(Mutex& m) {
        m.lock_shared();
    }
    {
        Check::check(m_poisoned_text);
        std::shared_lock<Mutex> held(m_mutex);
        if (m_failed.load(std::memory_order_relaxed)) {
            return fail(LockPoisoned{m_poisoned_text});
        }
        return SharedGuard(this, std::move(held));
    }

    bool is_poisoned() const { return m_failed.load(std::memory_order_relaxed); }
    const char* poisoned_text() const { return m_poisoned_text; }

private:
    T m_value;
    const char* m_poisoned_text;
    mutable Mutex m_mutex;
    std::atomic<bool> m_failed{false};
};

}  // namespace vorn
