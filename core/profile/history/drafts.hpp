// Drafts: the text a user typed but has not sent, one per conversation.
//
// A draft is keyed by the conversation's folded name, so two spellings that
// fold alike share one draft. A command line is never kept as a draft: it
// would be sent again by mistake when the conversation is reopened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

struct Draft {
    std::string buffer;  // folded
    std::string text;

    bool operator==(const Draft&) const = default;
};

// True when the first character after leading white space (Unicode
// White_Space and U+FEFF) is "/".
bool is_command_text(std::string_view text);

// The saved draft of the conversation, or none. The server is not checked.
Result<std::optional<std::string>, ProfileError> read_draft(ProfileStore& store,
                                                            std::int64_t server_id,
                                                            std::string_view buffer);

// Saves the text as given; an empty text, a command line or a line that
// gives the conversation's services a password (what the stored line of it
// would mask) removes the draft: the input still holds it in memory.
// Invalid "Buffer must not be empty." or "Server not found." (missing or
// archived server).
Result<void, ProfileError> save_draft_text(ProfileStore& store, std::int64_t server_id,
                                           std::string_view buffer, std::string_view text);

// Removes every draft whose text, after leading white space, starts with "/".
Result<void, ProfileError> drop_command_drafts(ProfileStore& store);

// Every draft of the server, by folded name in byte order.
Result<std::vector<Draft>, ProfileError> list_server_drafts(ProfileStore& store,
                                                            std::int64_t server_id);

}  // namespace vorn
