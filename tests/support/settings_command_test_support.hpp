// The settings, rule, ignore, secret and certificate commands as the
// interface calls them: through the dispatcher, by name and with JSON
// arguments, over a real profile file whose secrets go to the Secret Service
// of the test's private session, under a service name of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "tests/support/command_calls.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/secret_task_test_support.hpp"
#include "tests/support/secret_tool.hpp"

namespace vorn::test {

inline Profile keyring_profile(Profile profile) {
    profile.service_name = test_service_name();
    return profile;
}

class SettingsDispatchTest : public ::testing::Test {
protected:
    explicit SettingsDispatchTest(Profile profile, RuntimeOptions options = {1, 1})
        : states(keyring_profile(std::move(profile))), runtime(options) {}

    // The reply's JSON text or "error: " and the sentence, waiting for the
    // task of an asynchronous command.
    std::string call(const std::string& name, const std::string& body = "{}") {
        auto pending = command_call(name, body);
        EXPECT_TRUE(dispatcher.invoke_handler(pending.invocation)) << name;
        return reply_text(pending.wait());
    }

    // The stored bytes of a credential entry of this test's service.
    std::optional<std::string> entry(const std::string& account) const {
        return test::secret_tool_lookup(states.profile.service_name, account);
    }

    AppStates states;
    Runtime runtime;
    CommandDispatcher dispatcher{states, runtime, command_routes()};
};

// Base classes are built in order: the file exists before the states that
// hold it.
struct OpenProfileFile {
    TestProfile file;
};

class OpenSettingsDispatchTest : protected OpenProfileFile, public SettingsDispatchTest {
protected:
    OpenSettingsDispatchTest() : SettingsDispatchTest(profile_state(file.path(), file.handle())) {}
};

// A profile of an older schema, waiting for its upgrade.
struct WaitingProfileFile {
    OlderProfile older{11};
};

class WaitingSettingsDispatchTest : protected WaitingProfileFile, public SettingsDispatchTest {
protected:
    WaitingSettingsDispatchTest() : SettingsDispatchTest(older.state()) {}
};

}  // namespace vorn::test
