/*
 * Drives the fakes the way the page would, by command name and JSON body, and reads the effects
 * back through later commands and accessors. Each test starts with fresh fakes, because the flags,
 * the listened events and the record of calls build up within one object.
 */
#include "app/shell/test_bridge/shell_fakes.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

std::string answer(ShellFakes& fakes, std::string_view name, std::string_view body = "{}") {
    // Starts as an empty text, so a "null" in a test was really set by the call and is not left
    // over from here.
    CommandOutcome outcome{std::string()};
    EXPECT_TRUE(fakes.call(name, body, outcome)) << name;
    return outcome ? *outcome : "error: " + outcome.error();
}

TEST(ShellFakes, AnswerAsAQuietDesktopAndRecordEveryCall) {
    ShellFakes fakes;
    EXPECT_EQ(answer(fakes, "plugin:window|set_theme", R"({"theme":"dark"})"), "null");
    EXPECT_EQ(answer(fakes, "plugin:autostart|is_enabled"), "false");
    EXPECT_EQ(answer(fakes, "plugin:autostart|enable"), "null");
    EXPECT_EQ(answer(fakes, "plugin:autostart|is_enabled"), "true");
    EXPECT_EQ(answer(fakes, "plugin:window|set_fullscreen", R"({"value":true})"), "null");
    EXPECT_EQ(answer(fakes, "plugin:window|is_fullscreen"), "true");
    EXPECT_EQ(answer(fakes, "plugin:notification|request_permission"), "\"granted\"");
    EXPECT_EQ(answer(fakes, "plugin:updater|check"), "null");
    EXPECT_EQ(answer(fakes, "plugin:opener|open_url", "not json"), "null");
    // The 70 characters cover the whole first entry and run into the second, which checks the
    // order and the comma between them.
    EXPECT_EQ(fakes.calls_json().substr(0, 70),
              R"([{"command":"plugin:window|set_theme","args":{"theme":"dark"}},{"comma)");
    // A body that is not JSON comes out as a quoted string, so the whole list remains valid JSON.
    EXPECT_NE(fakes.calls_json().find(R"({"command":"plugin:opener|open_url","args":"not json"})"),
              std::string::npos);
}

TEST(ShellFakes, CommandsOutsideThePermissionSetAreUnknown) {
    ShellFakes fakes;
    CommandOutcome outcome{std::string()};
    EXPECT_FALSE(fakes.call("plugin:window|set_size", "{}", outcome));
    EXPECT_FALSE(fakes.call("plugin:shell|execute", "{}", outcome));
    // Refused commands leave no trace in the record.
    EXPECT_EQ(fakes.calls_json(), "[]");
}

TEST(ShellFakes, EventsAreListenedForUntilUnlistened) {
    ShellFakes fakes;
    EXPECT_FALSE(fakes.listening("quit-requested"));
    answer(fakes, "plugin:event|listen", R"({"event":"quit-requested"})");
    answer(fakes, "plugin:event|listen", R"({"event":"close-requested"})");
    EXPECT_TRUE(fakes.listening("quit-requested"));
    // Ends one of two events, to show that the other stays listened for.
    answer(fakes, "plugin:event|unlisten", R"({"event":"quit-requested"})");
    EXPECT_FALSE(fakes.listening("quit-requested"));
    EXPECT_TRUE(fakes.listening("close-requested"));
}

TEST(ShellFakes, ClosingAsksThePageAndDestroyingEndsTheWindow) {
    ShellFakes fakes;
    answer(fakes, "plugin:window|close");
    EXPECT_TRUE(fakes.take_close_request());
    // Taking the request clears it, so one close is reported once. Closing alone does not destroy
    // the window; that needs its own command.
    EXPECT_FALSE(fakes.take_close_request());
    EXPECT_FALSE(fakes.window_destroyed());
    answer(fakes, "plugin:window|destroy");
    EXPECT_TRUE(fakes.window_destroyed());
}

}  // namespace
}  // namespace vorn
