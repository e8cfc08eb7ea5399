/*
 * Each function wraps one store call in a lambda and hands it to `run_store_operation`, which
 * borrows the open profile, holds its lock for that call and turns a store failure into a
 * sentence. The lambdas capture by reference, which holds because the frame runs them before it
 * returns. Ids, names and confirmation flags pass through as given, so refusals about them come
 * from the store.
 */
#include "app/commands/profile/history_commands.hpp"

#include "app/commands/profile/profile_frame.hpp"
#include "core/profile/history/conversations.hpp"

namespace vorn {

Result<std::vector<HistoryMessage>> load_history(std::int64_t id, const std::string& buffer,
                                                 const Profile& profile) {
    return run_store_operation(profile, [&](ProfileStore& store) {
        return load_history_page(store, id, buffer, kMaxHistoryPage);
    });
}

Result<std::vector<HistoryMessage>> load_history_after(std::int64_t id, const std::string& buffer,
                                                       std::int64_t after, const Profile& profile) {
    return run_store_operation(profile, [&](ProfileStore& store) {
        return load_history_page_after(store, id, buffer, after, kMaxHistoryPage);
    });
}

Result<std::vector<std::string>> list_buffers(std::int64_t id, const Profile& profile) {
    return run_store_operation(profile,
                               [&](ProfileStore& store) { return list_buffer_names(store, id); });
}

Result<ClearedMessages> clear_history(bool confirmed, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return clear_all_history(store, confirmed); });
}

Result<ClearedMessages> clear_buffer(std::int64_t id, const std::string& buffer, bool confirmed,
                                     const Profile& profile) {
    return run_store_operation(profile, [&](ProfileStore& store) {
        return clear_buffer_history(store, id, buffer, confirmed);
    });
}

Result<HistorySettings> history_settings(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return load_history_settings(store); });
}

Result<void> set_history_enabled(bool enabled, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return set_history_saving(store, enabled); });
}

Result<std::uint64_t> set_retention(std::optional<std::uint32_t> days, bool confirmed,
                                    const Profile& profile) {
    // An empty `days` means no limit and reaches the store still empty, so it stays distinct from
    // 0, which is refused as out of range once confirmed.
    return run_store_operation(
        profile, [&](ProfileStore& store) { return set_retention_policy(store, days, confirmed); });
}

}  // namespace vorn
