/*
 * Each command hands one store function to run_store_operation, which supplies the open
 * ProfileStore or an error, so access to the profile is handled there and the rules for drafts in
 * the store functions.
 */
#include "app/commands/profile/draft_commands.hpp"

#include "app/commands/profile/profile_frame.hpp"
#include "core/profile/history/conversations.hpp"
#include "core/profile/history/drafts.hpp"

namespace vorn {

Result<std::optional<std::string>> load_draft(std::int64_t id, const std::string& buffer,
                                              const Profile& profile) {
    return run_store_operation(profile,
                               [&](ProfileStore& store) { return read_draft(store, id, buffer); });
}

Result<void> save_draft(std::int64_t id, const std::string& buffer, const std::string& text,
                        const Profile& profile) {
    // The operation captures the arguments by reference, so it has to run before this call
    // returns. An empty text is passed on as it is, since save_draft_text decides between storing
    // and removing.
    return run_store_operation(
        profile, [&](ProfileStore& store) { return save_draft_text(store, id, buffer, text); });
}

Result<void> set_buffer_closed(std::int64_t id, const std::string& buffer, bool closed,
                               const Profile& profile) {
    return run_store_operation(profile, [&](ProfileStore& store) {
        return set_buffer_closed_flag(store, id, buffer, closed);
    });
}

}  // namespace vorn
