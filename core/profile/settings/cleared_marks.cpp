// The marks are bare JSON integers in the settings table; the highest id
// ever assigned comes from SQLite's sequence row of `messages`, which
// survives the deletion of every line.
#include "core/profile/settings/cleared_marks.hpp"

#include "core/profile/database/bound_statements.hpp"
#include "core/profile/settings/settings_table.hpp"

namespace vorn {
namespace {

constexpr std::string_view kUnreadableMark = "The cleared view could not be read.";

}  // namespace

Result<void, ProfileError> store_cleared_mark(ProfileStore& store, std::string_view key) {
    auto highest =
        sql::query_integer(store, "SELECT seq FROM sqlite_sequence WHERE name='messages'");
    if (!highest) {
        return fail(std::move(highest).error());
    }
    return save_setting_document(store, key, highest->value_or(0));
}

Result<std::int64_t, ProfileError> read_cleared_mark(ProfileStore& store, std::string_view key) {
    return load_setting_document<std::int64_t>(store, key, kUnreadableMark);
}

Result<void, ProfileError> store_mentions_cleared(ProfileStore& store) {
    return store_cleared_mark(store, kMentionsClearedKey);
}

Result<void, ProfileError> store_monitor_cleared(ProfileStore& store) {
    return store_cleared_mark(store, kMonitorClearedKey);
}

}  // namespace vorn
