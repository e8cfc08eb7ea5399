// Turning keepRunning on and off through the command, with the real tray
// icon on a display and session bus of the test's own: refused while no
// StatusNotifier watcher runs, saved and in force once one does; and, with
// the indicator library's bus answer held back so that no icon registers
// (see tests/support/tray_bus_hold.cpp), reported missing afterwards.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/startup/setup_app.hpp"
#include "app/shell/tray/tray_icon.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "tests/support/profile_command_test_support.hpp"
#include "tests/support/server_follower.hpp"
#include "tests/support/status_notifier_watcher.hpp"
#include "tests/support/tray_registration.hpp"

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
    EXPECT_TRUE(tray.made());
    ASSERT_EQ(test::run_until_registered(tray, watcher), "");
    EXPECT_TRUE(tray.shown());
    EXPECT_TRUE(in_force().keep_running);
    EXPECT_NE(file.stored("general").find("\"keepRunning\":true"), std::string::npos)
        << file.stored("general");

    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(false)), "null");
    EXPECT_FALSE(tray.made());
    EXPECT_FALSE(in_force().keep_running);
}

// Run with the indicator library's bus answer held back for every indicator.
TEST(GeneralSettingsWithTheTrayHeldBack, AnIconThatNeverRegistersIsReportedMissingAfterTheSave) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::TestProfile file;
    AppStates states(test::profile_state(file.path(), file.handle()));
    TrayIcon tray(TrayActions{[] {}, [] { return true; }, [](int) {}}, std::nullopt,
                  TrayRegistration{std::chrono::milliseconds(2000), 2});
    states.sync_tray = [&tray](bool on) { return tray.sync_tray(on); };
    int reports = 0;
    tray.on_unshown([&](const std::string& why) {
        ++reports;
        report_tray_missing(states, why);
    });
    Runtime runtime{RuntimeOptions{1, 1}};
    CommandDispatcher dispatcher(states, runtime, command_routes());
    const std::string missing = R"("trayMissing":true)";

    test::TempFolder folder;
    test::StatusNotifierWatcherDouble watcher(folder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(true)), "null");
    EXPECT_EQ(dispatch(dispatcher, "general_settings", "{}").find(missing), std::string::npos);
    EXPECT_EQ(test::run_until_registered(tray, watcher), "the icon was removed");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(reports, 1);
    EXPECT_NE(errors.find("vorn: the tray icon could not be shown: the icon did not register "
                          "with the StatusNotifier watcher\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(dispatch(dispatcher, "general_settings", "{}").find(missing), std::string::npos);
    EXPECT_FALSE(tray.made());
    // The switch is still saved on; saving again clears the flag and makes a
    // new icon, which the next bound judges anew.
    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(true)), "null");
    EXPECT_TRUE(tray.made());
    EXPECT_EQ(dispatch(dispatcher, "general_settings", "{}").find(missing), std::string::npos);
    EXPECT_EQ(dispatch(dispatcher, "set_general_settings", keep_running(false)), "null");
    EXPECT_FALSE(tray.made());
}

}  // namespace
}  // namespace vorn
