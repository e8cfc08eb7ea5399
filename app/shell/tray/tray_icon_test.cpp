// The tray on a real display and session bus, with python3-dbusmock standing
// in for the desktop's StatusNotifier watcher.
#include "app/shell/tray/tray_icon.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/status_notifier_watcher.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/tray_registration.hpp"

namespace vorn {
namespace {

// Counts what the menu handler asks for. The callbacks from recording() write here by reference,
// so a Recorded must be declared before any TrayIcon holding them.
struct Recorded {
    int shows = 0;
    int quits = 0;
    std::vector<int> exits;
};

// `recorded` is captured by reference, `deliverable` by value. The latter is the answer
// request_quit gives, so false plays a page that cannot be reached.
TrayActions recording(Recorded& recorded, bool deliverable) {
    return TrayActions{[&recorded] { ++recorded.shows; },
                       [&recorded, deliverable] {
                           ++recorded.quits;
                           return deliverable;
                       },
                       [&recorded](int code) { recorded.exits.push_back(code); }};
}

TEST(TrayMenu, ShowBringsTheWindowBackAndUnknownItemsDoNothing) {
    Recorded recorded;
    const TrayActions actions = recording(recorded, true);
    handle_tray_menu(actions, kTrayShowItem);
    handle_tray_menu(actions, "tray-other");
    EXPECT_EQ(recorded.shows, 1);
    EXPECT_EQ(recorded.quits, 0);
    EXPECT_TRUE(recorded.exits.empty());
}

// With request_quit returning false there is no page to wait for, so exit code 0 is recorded
// before handle_tray_menu returns.
TEST(TrayMenu, AQuitThatCannotBeDeliveredExitsAtOnceWithZero) {
    Recorded recorded;
    handle_tray_menu(recording(recorded, false), kTrayQuitItem);
    EXPECT_EQ(recorded.quits, 1);
    EXPECT_EQ(recorded.exits, std::vector<int>{0});
}

// Relies on a session bus where no watcher owns the name. Turning the icon off must still succeed
// although none was made.
TEST(TrayIcon, WithoutAWatcherTheIconCannotBeShown) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Recorded recorded;
    TrayIcon tray(recording(recorded, true), std::nullopt);
    auto shown = tray.sync_tray(true);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "no StatusNotifier watcher runs on the session bus");
    EXPECT_FALSE(tray.made());
    EXPECT_TRUE(tray.sync_tray(false));
}

// sync_tray(true) alone proves only made(). shown() needs the registration, which
// run_until_registered waits for and reports with an empty string. Repeating either direction must
// succeed and change nothing.
TEST(TrayIcon, FollowsKeepRunningOnceEachWay) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::TempFolder folder;
    test::StatusNotifierWatcherDouble watcher(folder);
    GErrorHolder error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    ASSERT_TRUE(bus) << error.message();
    // Confirms the double already owns the watcher name, since sync_tray would otherwise fail for
    // that reason.
    ASSERT_TRUE(status_notifier_watcher_present(bus.get()));
    Recorded recorded;
    TrayIcon tray(recording(recorded, true), std::nullopt);
    ASSERT_TRUE(tray.sync_tray(true));
    EXPECT_TRUE(tray.made());
    // Shown only once it has registered with the watcher.
    ASSERT_EQ(test::run_until_registered(tray, watcher), "");
    ASSERT_TRUE(tray.sync_tray(true));  // again: the same icon
    EXPECT_TRUE(tray.shown());
    ASSERT_TRUE(tray.sync_tray(false));
    EXPECT_FALSE(tray.made());
    EXPECT_FALSE(tray.shown());
    ASSERT_TRUE(tray.sync_tray(false));
}

}  // namespace
}  // namespace vorn
