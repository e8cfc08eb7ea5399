/*
 * Tests the escaping of bodies on its own and then whole notifications against a mock daemon on
 * the session bus. NotificationDaemon starts that daemon with chosen capabilities and keeps its
 * output, in which the tests look for the title, body and sound that arrived. The failure test
 * needs a bus without any daemon, so it asks the bus first and waits for the mock to disappear.
 */
#include "app/shell/plugins/notifications.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"

namespace vorn {
namespace {

TEST(Notifications, BodyIsEscapedOnlyForDaemonsThatReadMarkup) {
    const std::string body = "<b>Tom & Jerry</b> > 3";
    EXPECT_EQ(notification_body_text(body, false), body);
    EXPECT_EQ(notification_body_text(body, true), "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &gt; 3");
    // Text that already looks like an entity is still plain text, so its ampersand is escaped
    // again and the user sees "&amp;" literally.
    EXPECT_EQ(notification_body_text("&amp;", true), "&amp;amp;");
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// python3-dbusmock's notification daemon on the private session bus, with
// the given capabilities; it logs every call it receives.
class NotificationDaemon {
public:
    explicit NotificationDaemon(const std::string& capabilities)
        : m_process({"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon",
                     "-p", "{\"capabilities\": \"" + capabilities + "\"}"},
                    {}, (m_folder / "out.log").string(), (m_folder / "err.log").string()) {
        // Starting the process does not mean it has taken its bus name yet. Up to 400 tries with
        // 25 ms between them give it at least 10 seconds; after that the constructor returns
        // anyway and the test's own checks fail.
        for (int i = 0; i < 400; ++i) {
            if (std::system("gdbus introspect --session --dest org.freedesktop.Notifications "
                            "--object-path /org/freedesktop/Notifications >/dev/null 2>&1") == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~NotificationDaemon() { m_process.stop(); }

    std::string log() const { return test::read_file(m_folder / "out.log"); }

private:
    // Declared before m_process, whose initialiser builds its log paths from this folder; members
    // are destroyed in reverse, so the folder also outlasts the process object.
    test::TempFolder m_folder;
    test::ChildProcess m_process;
};

TEST(Notifications, ADaemonThatReadsMarkupGetsTheBodyEscapedAndTheTitlePlain) {
    NotificationDaemon daemon("body body-markup");
    DesktopNotifier notifier("vorn-test");
    ASSERT_TRUE(notifier.permission_granted());
    auto shown = notifier.notify({"Tom & <Jerry>", "a < b & c > d", std::nullopt});
    ASSERT_TRUE(shown) << shown.error();
    const std::string log = daemon.log();
    EXPECT_NE(log.find("\"Tom & <Jerry>\" \"a &lt; b &amp; c &gt; d\""), std::string::npos) << log;
}

// Whether the session bus could start a notification daemon on demand.
bool notification_service_activatable() {
    // A pipeline's exit status is that of grep, so a failing gdbus call prints no match and counts
    // as "no".
    return std::system(
               "gdbus call --session --dest org.freedesktop.DBus "
               "--object-path /org/freedesktop/DBus "
               "--method org.freedesktop.DBus.ListActivatableNames "
               "| grep -q \"'org.freedesktop.Notifications'\"") == 0;
}

// Whether a notification daemon holds its name on the session bus.
bool notification_daemon_on_bus() {
    return std::system(
               "gdbus call --session --dest org.freedesktop.DBus "
               "--object-path /org/freedesktop/DBus "
               "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications "
               "| grep -q true") == 0;
}

TEST(Notifications, WithoutANotificationServiceTheFailureIsAPlainSentence) {
    // On such a bus the call below would start a daemon and succeed, so the failure could not be
    // observed.
    if (notification_service_activatable()) {
        GTEST_SKIP() << "this session bus starts a notification daemon on demand";
    }
    DesktopNotifier notifier("vorn-test");
    auto shown = notifier.notify({"title", "body", std::nullopt});
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "no notification service is running.");

    // One that was running and has gone away, as when the desktop's daemon
    // ends while the program runs.
    std::optional<NotificationDaemon> daemon(std::in_place, "body");
    // The same notifier has just failed and now has to succeed, which shows that a failure is not
    // remembered.
    ASSERT_TRUE(notifier.notify({"title", "body", std::nullopt}));
    daemon.reset();
    // The bus may still list the name for a moment after the process ends; going on too early
    // could produce a different error than the one expected.
    for (int i = 0; i < 400 && notification_daemon_on_bus(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    shown = notifier.notify({"title", "body", std::nullopt});
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "no notification service is running.");
}

TEST(Notifications, APlainTextDaemonGetsTheBodyAsItIs) {
    NotificationDaemon daemon("body");
    DesktopNotifier notifier("vorn-test");
    auto shown = notifier.notify({"title", "a < b & c", std::string("message-new-instant")});
    ASSERT_TRUE(shown) << shown.error();
    const std::string log = daemon.log();
    // The unescaped body shows that the missing "body-markup" capability was noticed, and the next
    // check that the sound name travelled along.
    EXPECT_NE(log.find("\"title\" \"a < b & c\""), std::string::npos) << log;
    EXPECT_NE(log.find("message-new-instant"), std::string::npos) << log;
}

}  // namespace
}  // namespace vorn
