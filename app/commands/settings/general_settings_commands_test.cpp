// The general and proxy settings commands through the dispatcher, with a
// tray that records what it was asked and fails when told to.
#include "app/commands/settings/general_settings_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile/settings/general_settings_document.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "tests/support/settings_command_test_support.hpp"

namespace vorn {
namespace {

// Uses the same serializer as the stored row, so a test can compare what it sent with what was
// saved.
std::string settings_body(const GeneralSettings& settings) {
    return R"({"settings": )" + serialize_general_settings(settings) + "}";
}

// show_join moves against keep_running, so the two variants differ in two fields. A command that
// carried over only keep_running would fail the comparisons.
GeneralSettings keep_running(bool on) {
    GeneralSettings settings;
    settings.keep_running = on;
    settings.show_join = !on;
    return settings;
}

// What the shell's tray does, as far as the commands can tell: calls in
// order, and an icon that is there or not.
struct FakeTray {
    std::vector<bool> calls;
    bool failing = false;
    bool shown = false;

    Result<void, std::string> sync(bool enabled) {
        // Recorded before the failure check, so a refused request appears in calls too, while
        // shown keeps its old value.
        calls.push_back(enabled);
        if (failing) {
            return fail(std::string("no StatusNotifier watcher"));
        }
        shown = enabled;
        return {};
    }
};

// The base is a parameter so that the same tray serves both an open profile and one waiting for an
// upgrade. Members of such a dependent base are found only through this->, hence its use below.
template <class Base>
class WithTray : public Base {
protected:
    WithTray() {
        // The lambda points back at the fixture, so a test can steer and read the tray through its
        // own member after the command has used it.
        this->states.sync_tray = [this](bool enabled) { return tray.sync(enabled); };
    }

    std::string reply() { return this->call("general_settings"); }
    GeneralSettings in_force() { return settings_snapshot(*this->states.profile.settings_holder); }

    FakeTray tray;
};

using GeneralSettingsTest = WithTray<test::OpenSettingsDispatchTest>;

constexpr const char* kTrayFailure = "error: The tray icon could not be shown or removed.";

TEST_F(GeneralSettingsTest, AFailingTrayLeavesEverythingAsItWas) {
    states.tray_missing = true;
    tray.failing = true;
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(true))), kTrayFailure);
    // A single call: the tray never changed, so there is nothing to put back.
    EXPECT_EQ(tray.calls, std::vector<bool>{true});
    EXPECT_EQ(file.stored("general"), "<no row>");
    EXPECT_EQ(in_force(), GeneralSettings{});
    // The flag was set by the test and stays set, as only a tray request that succeeded clears it.
    EXPECT_TRUE(states.tray_missing);
}

TEST_F(GeneralSettingsTest, SavesThenPutsInForce) {
    states.tray_missing = true;
    const auto wanted = keep_running(true);
    EXPECT_EQ(call("set_general_settings", settings_body(wanted)), "null");
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(in_force(), wanted);
    EXPECT_EQ(file.stored("general"), serialize_general_settings(wanted));
    EXPECT_FALSE(states.tray_missing);
    // The reply is compared as whole text, which also fixes the names and order of its fields.
    EXPECT_EQ(reply(), R"({"settings":)" + serialize_general_settings(wanted) +
                           R"(,"error":null,"trayMissing":false,"updatesSupported":false})");

    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(false))), "null");
    EXPECT_FALSE(tray.shown);
    EXPECT_EQ(in_force(), keep_running(false));
}

TEST_F(GeneralSettingsTest, ReportsUnreadableSavedSettingsBesideTheOnesInForce) {
    file.put_text("general", "{not json");
    states.updates_supported = true;
    // The call still succeeds: the settings in force, here the defaults, come with the reason the
    // saved ones could not be read.
    EXPECT_EQ(reply(), R"({"settings":)" + serialize_general_settings(GeneralSettings{}) +
                           R"(,"error":"The saved General settings are unreadable.",)"
                           R"("trayMissing":false,"updatesSupported":true})");
    // Saving does not need the old row to be readable. It replaces the broken text, and the error
    // is gone from the next reply.
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(false))), "null");
    EXPECT_NE(reply().find(R"("error":null)"), std::string::npos);
}

TEST_F(GeneralSettingsTest, ASaveThatFailsPutsTheTrayBack) {
    // Puts the settings in force directly, past the tray, so tray.shown is still false here. The
    // icon seen at the end can only come from the command setting the tray back.
    replace_settings(*states.profile.settings_holder, keep_running(true));
    states.tray_missing = true;
    file.break_lock();
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(false))),
              "error: The local profile is unavailable.");
    // First the requested off, then on again for the settings still in force.
    EXPECT_EQ(tray.calls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(in_force(), keep_running(true));
    // The icon start-up could not show is there now.
    EXPECT_FALSE(states.tray_missing);
}

TEST_F(GeneralSettingsTest, WithoutATrayOnlyKeepRunningOffCanBeSaved) {
    // An empty callable stands for a system without a tray. Turning keepRunning on then fails
    // before any save, while off needs nothing from a tray.
    states.sync_tray = nullptr;
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(true))), kTrayFailure);
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(false))), "null");
}

TEST_F(GeneralSettingsTest, ProxySettingsAreCheckedAndNormalised) {
    EXPECT_EQ(call("proxy_settings"), R"({"kind":"none","host":"","port":0,"username":""})");
    EXPECT_EQ(call("set_proxy_settings",
                   R"({"settings": {"kind": "tor", "host": "", "port": 0, "username": "x"}})"),
              "null");
    EXPECT_EQ(call("proxy_settings"),
              R"({"kind":"tor","host":"127.0.0.1","port":9050,"username":""})");
    // HTTP Basic authentication joins username and password with a colon, so a colon inside the
    // username would move the split.
    EXPECT_EQ(
        call("set_proxy_settings",
             R"({"settings": {"kind": "http", "host": "p", "port": 8080, "username": "a:b"}})"),
        "error: Enter a proxy username of at most 255 bytes, without a colon for HTTP "
        "proxies.");
    EXPECT_EQ(call("set_proxy_settings",
                   R"({"settings": {"kind": "socks5", "host": "", "port": 1080, "username": ""}})"),
              "error: Enter the proxy's address and port.");
    // Both refused records left the earlier Tor settings as they were.
    EXPECT_EQ(call("proxy_settings"),
              R"({"kind":"tor","host":"127.0.0.1","port":9050,"username":""})");
    file.put_text("proxy", "[");
    EXPECT_EQ(call("proxy_settings"), "error: The saved proxy settings are unreadable.");
}

using WaitingGeneralSettingsTest = WithTray<test::WaitingSettingsDispatchTest>;

// Here the profile itself cannot be used yet, so the save fails after the tray has already taken
// the icon away.
TEST_F(WaitingGeneralSettingsTest, TurningKeepRunningOffShowsTheIconAgainWhenTheSaveFails) {
    replace_settings(*states.profile.settings_holder, keep_running(true));
    tray.shown = true;
    EXPECT_EQ(call("set_general_settings", settings_body(keep_running(false))),
              "error: The local profile needs an upgrade.");
    EXPECT_EQ(tray.calls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(tray.shown);
    // Unlike an unreadable row, an unusable profile fails the whole call, and no settings in force
    // are returned.
    EXPECT_EQ(call("general_settings"), "error: The local profile needs an upgrade.");
}

}  // namespace
}  // namespace vorn
