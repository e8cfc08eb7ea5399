/*
 * Checks how the database handle is lent and how a server is found through it, including the
 * sentence for each state that prevents this. The first test breaks the database lock and then the
 * slot's lock, in that order, because each stops a different step.
 */
#include "app/commands/profile_access.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_states.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::command_profile;
using test::TestProfile;

TEST(ProfileDatabase, LendsTheOpenStoreAndNamesEachUnusableSlot) {
    TestProfile file;
    Profile profile = command_profile(file.handle());
    auto lent = profile_database(profile);
    ASSERT_TRUE(lent);
    // The same address shows that the lent handle shares the open database and does not open it
    // again.
    EXPECT_EQ(lent->get(), file.handle().get());

    Profile waiting = test::profile_needing_upgrade();
    EXPECT_EQ(profile_database(waiting).error().message, "The local profile needs an upgrade.");
    EXPECT_EQ(find_server(waiting, 1).error().message, "The local profile needs an upgrade.");

    // The database lock is not taken to lend the handle: a broken one shows
    // when the borrower locks it.
    file.break_lock();
    auto broken = profile_database(profile);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->get(), file.handle().get());
    EXPECT_EQ(find_server(profile, 1).error().message, "The local profile is unavailable.");

    // With the slot's lock broken, lending itself fails; before this only the later read did.
    test::break_lock(*profile.database_slot);
    EXPECT_EQ(profile_database(profile).error().message, "The local profile is unavailable.");
    EXPECT_EQ(find_server(profile, 1).error().message, "The local profile is unavailable.");
}

TEST(FindServer, FindsLiveServersAndNetworksButNotRemovedOnes) {
    TestProfile file;
    file.add_server(1, "bouncer");
    // The row exists but is marked removed, so looking up id 2 must fail just as for an id that
    // was never stored.
    file.add_server(2, "gone", "me", "rfc1459", /*removed=*/true);
    file.sql(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
        "parent_id, netid) VALUES (3, 'libera', 'irc.example', 6697, 'me', 1, 0, "
        "'rfc1459', 1, '7');");
    Profile profile = command_profile(file.handle());

    // A network is found under its own id 3, with its own name, and still points to its bouncer 1.
    auto network = find_server(profile, 3);
    ASSERT_TRUE(network) << network.error().message;
    EXPECT_EQ(network->name, "libera");
    EXPECT_EQ(network->parent_id, 1);

    EXPECT_EQ(find_server(profile, 1)->name, "bouncer");
    EXPECT_EQ(find_server(profile, 2).error().message, "Server not found.");
    EXPECT_EQ(find_server(profile, -1).error().message, "Server not found.");
}

TEST(StoreErrorText, IsTheStoresSentenceWithoutPrefix) {
    // The text must come through exactly, since the commands show it to the user as it is.
    EXPECT_EQ(store_error_text(ProfileError::invalid("Enter a valid nickname.")).message,
              "Enter a valid nickname.");
}

}  // namespace
}  // namespace vorn
