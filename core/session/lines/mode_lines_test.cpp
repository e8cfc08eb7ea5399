/*
 * Feeds MODE and TOPIC lines to a driver and compares the exact list of events, so both their
 * order and the absence of extra ones are checked. Tests of the stored mode set first join #c,
 * since the set is kept only for joined channels.
 */
#include "core/session/lines/mode_lines.hpp"

#include <gtest/gtest.h>

#include "tests/support/server_line_driver.hpp"

namespace vorn {
namespace {

using Events = std::vector<SessionEvent>;
using test::ServerLineDriver;

TEST(ModeLines, StatusAndListChanges) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #c");
    EXPECT_EQ(driver.feed(":bob!u@h MODE #c +o alice"),
              (Events{SessionEvent{ChannelModeEvent{"#c", "bob", "+o alice"}},
                      SessionEvent{MemberModeEvent{"#c", "alice", U'o', true}}}));
    // Arguments are used up in the order of the letters: v takes carol, b takes the mask. Neither
    // belongs to the channel's mode set, so no ChannelModesEvent follows.
    EXPECT_EQ(
        driver.feed(":srv.example MODE #c -v+b carol *!*@bad"),
        (Events{SessionEvent{ChannelModeEvent{"#c", "srv.example", "-v+b carol *!*@bad"}},
                SessionEvent{MemberModeEvent{"#c", "carol", U'v', false}},
                SessionEvent{ModeListChangedEvent{"#c", U'b', "*!*@bad", true, "srv.example"}}}));
}

TEST(ModeLines, TheChannelModeSetOfJoinedChannels) {
    ServerLineDriver driver;
    driver.feed(":me!m@h JOIN #c");
    const Events keyed = {SessionEvent{ChannelModeEvent{"#c", "bob", "+k secret"}},
                          SessionEvent{ChannelModesEvent{"#c", {ChannelMode{U'k', "secret"}}}}};
    EXPECT_EQ(driver.feed(":bob!u@h MODE #c +k secret"), keyed);
    // The key is already "secret", so only the change itself is reported.
    EXPECT_EQ(driver.feed(":bob!u@h MODE #c +k secret"), (Events{keyed[0]}));
    // We never joined #other, so its change is shown but no mode set is reported.
    EXPECT_EQ(driver.feed(":bob!u@h MODE #other +k secret"),
              (Events{SessionEvent{ChannelModeEvent{"#other", "bob", "+k secret"}}}));
    // A change that runs out of arguments leaves the known set alone.
    EXPECT_EQ(driver.feed(":bob!u@h MODE #c +l"),
              (Events{SessionEvent{ChannelModeEvent{"#c", "bob", "+l"}}}));
    // With no mode text there is no change to show.
    EXPECT_EQ(driver.feed(":bob!u@h MODE #c"), (Events{}));
}

TEST(ModeLines, OurOperatorStatusFromUserModes) {
    ServerLineDriver driver;
    // The letters i and w are passed over and only o counts. The repeat on the next line is silent
    // because the flag is already set.
    EXPECT_EQ(driver.feed(":me MODE me :+iwo"), (Events{SessionEvent{OperEvent{true}}}));
    EXPECT_EQ(driver.feed(":me MODE me +o"), (Events{}));
    EXPECT_EQ(driver.feed(":me MODE someone -o"), (Events{}));
    // ME is recognised as our own nickname despite its case, unlike "someone" above.
    EXPECT_EQ(driver.feed(":me MODE ME -o"), (Events{SessionEvent{OperEvent{false}}}));
}

TEST(ModeLines, Topics) {
    ServerLineDriver driver;
    EXPECT_EQ(driver.feed(":bob!u@h TOPIC #c :new topic"),
              (Events{SessionEvent{TopicEvent{"#c", "new topic"}}}));
    // An empty topic is reported as cleared, whereas a line with no topic parameter gives nothing.
    EXPECT_EQ(driver.feed(":bob!u@h TOPIC #c :"), (Events{SessionEvent{TopicEvent{"#c", ""}}}));
    EXPECT_EQ(driver.feed(":bob!u@h TOPIC #c"), (Events{}));
}

}  // namespace
}  // namespace vorn
