/*
 * Checks when PoisoningLock becomes poisoned and what a holder sees afterwards. An exception that
 * leaves a writer's scope poisons the lock; a normal exit, a failing reader and a guard taken
 * during someone else's unwinding do not. Each test lets a guard's destructor run first and reads
 * is_poisoned() after it.
 */
#include "core/base/poisoning_lock.hpp"

#include <gtest/gtest.h>

#include <shared_mutex>
#include <vector>

namespace vorn {
namespace {

TEST(PoisoningLock, ExceptionLeavingAWriterPoisonsForLaterHolders) {
    PoisoningLock<std::vector<int>> lock(kCoreLockPoisoned);
    lock.lock()->push_back(1);
    EXPECT_THROW(
        {
            auto guard = lock.lock();
            guard->push_back(2);
            throw std::runtime_error("half way");
        },
        std::runtime_error);
    EXPECT_TRUE(lock.is_poisoned());

    // The same poison shows in two ways: try_lock() returns it as an error to branch on, while
    // lock() throws a FatalError with the same text.
    const auto refused = lock.try_lock();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "core lock poisoned");
    try {
        (void)lock.lock();
        FAIL() << "a poisoned lock must be fatal";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "core lock poisoned");
    }
}

TEST(PoisoningLock, NormalExitAndReadersLeaveTheLockHealthy) {
    PoisoningLock<int, std::shared_mutex> lock(kSettingsLockPoisoned, 5);
    { *lock.lock() = 6; }
    EXPECT_THROW(
        {
            auto reader = lock.lock_shared();
            EXPECT_EQ(*reader, 6);
            throw std::runtime_error("reader failed");
        },
        std::runtime_error);
    EXPECT_FALSE(lock.is_poisoned());
    // Still 6: the lock can be taken again after the reader's exception.
    EXPECT_EQ(*lock.lock_shared(), 6);
}

TEST(PoisoningLock, GuardTakenDuringUnwindingIsNotBlamedForIt) {
    PoisoningLock<int> lock(kIgnoreListLockPoisoned, 0);
    struct CleanupOnUnwind {
        PoisoningLock<int>& lock;
        // Taking and releasing a guard while another exception is already in
        // flight must not poison: this guard did nothing wrong.
        ~CleanupOnUnwind() { *lock.lock() += 1; }
    };
    EXPECT_THROW(
        {
            CleanupOnUnwind cleanup{lock};
            throw std::runtime_error("elsewhere");
        },
        std::runtime_error);
    EXPECT_FALSE(lock.is_poisoned());
    // The 1 proves that the destructor really took the lock and wrote during unwinding, so the
    // check above is not passing for lack of a guard.
    EXPECT_EQ(*lock.lock(), 1);
}

}  // namespace
}  // namespace vorn
