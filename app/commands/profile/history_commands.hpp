// Reading a conversation's saved lines, listing a server's conversations,
// clearing history and the history settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"
#include "core/profile/history/history_settings.hpp"
#include "core/profile/history/message_history.hpp"

namespace vorn {

// The newest 1000 lines of the conversation, oldest first.
Result<std::vector<HistoryMessage>> load_history(std::int64_t id, const std::string& buffer,
                                                 const Profile& profile);

// The first 1000 lines of the conversation stored after the line `after`,
// oldest first.
Result<std::vector<HistoryMessage>> load_history_after(std::int64_t id, const std::string& buffer,
                                                       std::int64_t after, const Profile& profile);

Result<std::vector<std::string>> list_buffers(std::int64_t id, const Profile& profile);

Result<ClearedMessages> clear_history(bool confirmed, const Profile& profile);

Result<ClearedMessages> clear_buffer(std::int64_t id, const std::string& buffer, bool confirmed,
                                     const Profile& profile);

Result<HistorySettings> history_settings(const Profile& profile);

Result<void> set_history_enabled(bool enabled, const Profile& profile);

// The number of lines the new period expired at once.
Result<std::uint64_t> set_retention(std::optional<std::uint32_t> days, bool confirmed,
                                    const Profile& profile);

}  // namespace vorn
