// Turning keepRunning on and off through the command, with the real tray
// icon on a display and session bus of the test's own: refused while no
// StatusNotifier watcher runs, saved and in force once one does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/tray/tray_icon.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/server_follower.hpp"
#include "tests/support/status_notifier_watcher.hpp"

namespace vorn {
namespace {

using test::dispatch;

std::string keep_running(bool on) {
    GeneralSettings settings;
    settings.keep_running = on;
    return R"({"settings": )" + serialize_general_settings(settings) + "}";
}

TEST(GeneralSettingsWithTheTray, KeepRunningFollowsWhetherTheIconCanBeShown) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::TestProfile file;
    AppStates states(test::profile_state(file.path(), file.handle()));
    TrayIcon tray(TrayActions{[] {}, [] { return true; }, [](int) {}}, std::nullopt);
    states.sync_tray = [&tray](bool on) { return tray.sync_tray(on); };
    Runtime runtime{RuntimeOptions{1, 1}};
    CommandDispatcher dispatcher(states, runtime, command_routes());
    const auto in_force = [&] { return settings_snapshot(*states.profile.settings_holder); };

    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(true)),
              "error: The tray icon could not be shown or removed.");
    EXPECT_EQ(file.stored("general"), "<no row>");
    EXPECT_FALSE(in_force().keep_running);
    EXPECT_FALSE(tray.shown());

    test::TempFolder folder;
    test::StatusNotifierWatcherDouble watcher(folder);
    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(true)), "null");
    EXPECT_TRUE(tray.shown());
    EXPECT_TRUE(in_force().keep_running);
    EXPECT_NE(file.stored("general").find("\"keepRunning\":true"), std::string::npos)
        << file.stored("general");

    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(false)), "null");
    EXPECT_FALSE(tray.shown());
    EXPECT_FALSE(in_force().keep_running);
}

}  // namespace
}  // namespace vorn
