// The per-conversation state that outlives a session: the unsent text of the
// input line and whether the user closed the conversation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"

namespace vorn {

// The saved draft, or none; the server is not checked.
Result<std::optional<std::string>> load_draft(std::int64_t id, const std::string& buffer,
                                              const Profile& profile);

// Saves the text; an empty text or a command line removes the draft.
Result<void> save_draft(std::int64_t id, const std::string& buffer, const std::string& text,
                        const Profile& profile);

Result<void> set_buffer_closed(std::int64_t id, const std::string& buffer, bool closed,
                               const Profile& profile);

}  // namespace vorn
