#include "app/shell/plugins/notifications.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Notifications, BodyIsEscapedOnlyForDaemonsThatReadMarkup) {
    const std::string body = "<b>Tom & Jerry</b> > 3";
    EXPECT_EQ(notification_body_text(body, false), body);
    EXPECT_EQ(notification_body_text(body, true), "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &gt; 3");
    EXPECT_EQ(notification_body_text("&amp;", true), "&amp;amp;");
}

}  // namespace
}  // namespace vorn
