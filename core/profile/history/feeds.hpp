// The Mentions and Channel Monitor feeds across all servers, and the two
// per-message tests that give live events the same flags the feeds would.
//
// Rules and cleared marks are read again on every call, so a saved change
// counts at once. A feed shows only lines above its cleared mark; lines of
// archived servers are never shown.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/rules/mention_matching.hpp"

namespace vorn {

// The mention feed tests lines one by one outside the database, so it reads
// at most this many of the newest channel lines above its mark.
inline constexpr std::int64_t kMentionScanLimit = 50000;

struct FeedMessage {
    std::int64_t id = 0;
    std::int64_t server_id = 0;
    std::string buffer;  // folded, as stored
    std::string sender;
    std::string text;             // formatting codes included
    std::int64_t created_at = 0;  // seconds since 1970

    bool operator==(const FeedMessage&) const = default;
};

// Server id to the current nickname of its running session.
using SessionNicknames = std::map<std::int64_t, std::string>;
// Server id to the channels its running session has joined, in session order.
using JoinedChannels = std::map<std::int64_t, std::vector<std::string>>;

// Channel lines that mention the user under the saved or the session's
// nickname and were not sent under either; newest first, at most `limit`.
Result<std::vector<FeedMessage>, ProfileError> list_mentions_rows(
    ProfileStore& store, const SessionNicknames& session_nicknames, std::uint32_t limit);

// Lines of monitored joined channels, the user's own included, system lines
// not; newest first, each once, at most `limit`.
Result<std::vector<FeedMessage>, ProfileError> list_monitored_rows(
    ProfileStore& store, const JoinedChannels& joined_channels, std::uint32_t limit);

// Whether one message is a mention under the saved rules. A server without a
// saved row is tested with an empty name and the default casemapping.
Result<bool, ProfileError> message_is_mention(ProfileStore& store, std::int64_t server_id,
                                              std::string_view buffer, std::string_view sender,
                                              std::string_view nickname, std::string_view text);

// Whether the buffer's channel is monitored under the saved rules.
Result<bool, ProfileError> message_is_monitored(ProfileStore& store, std::int64_t server_id,
                                                std::string_view buffer);

// The saved server's display name; empty without a saved row.
Result<std::string, ProfileError> server_name(ProfileStore& store, std::int64_t server_id);

// The two tests for a caller that holds the whole context already: only the
// saved rules are read.
Result<bool, ProfileError> mention_in_context(ProfileStore& store, const RuleContext& context,
                                              std::string_view text);
Result<bool, ProfileError> monitored_in_context(ProfileStore& store, const RuleContext& context);

}  // namespace vorn
