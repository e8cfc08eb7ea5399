// A real profile file and the real Secret Service behind the context of the
// blocking secret tasks, for their tests: a service name of each test's own
// (so tests may share a keyring), and ways to break the shared locks as a
// failed holder would.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/shell/tasks/secret_task_context.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn::test {

inline std::string test_service_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "app.vorn.test." + std::string(info->test_suite_name()) + "." + info->name();
}

class SecretTaskTest : public ::testing::Test {
protected:
    TestProfile profile;
    SecretTaskContext context{system_credential_store(), test_service_name(),
                              make_credential_lock(), profile.handle()};

    // The same context with another service name.
    SecretTaskContext with_service(std::string service) const {
        SecretTaskContext changed = context;
        changed.service_name = std::move(service);
        return changed;
    }

    void break_credential_lock() const {
        try {
            auto guard = context.credential_lock->lock();
            throw std::runtime_error("failed while holding the credential lock");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(context.credential_lock->is_poisoned());
    }
};

}  // namespace vorn::test
