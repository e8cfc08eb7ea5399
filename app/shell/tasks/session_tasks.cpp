/*
 * Gives the session commands two blocking calls: one locks the open profile and stores a sent line
 * in it, the other hands a query to the channel list cache.
 */
#include "app/shell/tasks/session_tasks.hpp"

#include "app/shell/tasks/secret_task_context.hpp"
#include "core/profile/history/message_history.hpp"

namespace vorn {

Result<std::optional<std::int64_t>, Error> blocking_store_sent_message(
    const ProfileHandle& database, std::int64_t server_id, const std::string& buffer,
    const std::string& sender, const std::string& text, const WallClock& clock) {
    // Held until the function returns, so the profile stays locked while the message is stored.
    auto store = lock_open_profile(*database);
    if (!store) {
        return fail(std::move(store).error());
    }
    auto stored = store_sent_message(**store.value(), server_id, buffer, sender, text, clock);
    if (!stored) {
        return fail(Error{stored.error().display_text()});
    }
    return *stored;
}

ChannelListStatus blocking_search_channel_list(const std::shared_ptr<ChannelListCache>& cache,
                                               const std::string& query) {
    return cache->channel_list_status(query);
}

}  // namespace vorn
