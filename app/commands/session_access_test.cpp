/*
 * Checks the lookups in `Sessions` with entries in each connection state, with and without a
 * current session, and finally with a broken lock.
 */
#include "app/commands/session_access.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_states.hpp"

namespace vorn {
namespace {

using test::running_connection;

TEST(SessionIsActive, CountsEveryStateButDisconnected) {
    SessionMap map;
    map.emplace(1, running_connection(SessionStatus::Connecting));
    map.emplace(2, running_connection(SessionStatus::Connected));
    map.emplace(3, running_connection(SessionStatus::Reconnecting));
    map.emplace(4, running_connection(SessionStatus::Disconnected));
    EXPECT_TRUE(session_is_active(map, 1));
    EXPECT_TRUE(session_is_active(map, 2));
    EXPECT_TRUE(session_is_active(map, 3));
    EXPECT_FALSE(session_is_active(map, 4));
    // Id 5 was never entered, and a missing entry counts as inactive like a disconnected one.
    EXPECT_FALSE(session_is_active(map, 5));
}

TEST(SessionHandleOf, CopiesTheCurrentSessionOnly) {
    Sessions sessions(kSessionsLockPoisoned);
    auto idle = test::idle_session();
    sessions.lock()->emplace(1, running_connection(SessionStatus::Connected, idle.handle));
    // Waiting to reconnect: an entry without a current session.
    sessions.lock()->emplace(2, running_connection(SessionStatus::Reconnecting));

    auto handle = session_handle(sessions, 1);
    ASSERT_TRUE(handle);
    // The matching channel list shows that the copy belongs to the session entered above.
    EXPECT_EQ(handle->channel_list, idle.handle.channel_list);
    // Entry 2 exists without a session and 3 does not exist at all; callers get the same sentence
    // for both.
    EXPECT_EQ(session_handle(sessions, 2).error().message, "Server is not connected.");
    EXPECT_EQ(session_handle(sessions, 3).error().message, "Server is not connected.");

    // Server 1 still has its session, yet the broken lock is reported because it is met before the
    // lookup.
    test::break_lock(sessions);
    EXPECT_EQ(session_handle(sessions, 1).error().message, "Connections are unavailable.");
}

}  // namespace
}  // namespace vorn
