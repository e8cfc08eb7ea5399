// The `settings` table: one JSON document per key, read and written by two
// statements that every key shares.
//
// A key without a row has never been saved; each document's loader decides
// what that means. A document that its reader refuses is reported with the
// key's own fixed sentence, never with the parser's words, and the stored
// text stays as it was until the next successful save.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"
#include "core/json/document.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// The settings keys.
inline constexpr std::string_view kGeneralSettingsKey = "general";
inline constexpr std::string_view kProxySettingsKey = "proxy";
inline constexpr std::string_view kMentionRulesKey = "mentions";
inline constexpr std::string_view kMonitorRulesKey = "channel_monitor";
inline constexpr std::string_view kStsPoliciesKey = "sts";
inline constexpr std::string_view kBufferNamesKey = "buffer_names";
inline constexpr std::string_view kClosedBuffersKey = "closed_buffers";
inline constexpr std::string_view kMentionsClearedKey = "mentions_cleared";
inline constexpr std::string_view kMonitorClearedKey = "monitor_cleared";

// The stored text of `key`, or nullopt when the key has no row. A value that
// is not text, or not valid UTF-8, is a Database failure.
Result<std::optional<std::string>, ProfileError> read_setting(ProfileStore& store,
                                                              std::string_view key);

// The stored text of `key` when it is readable: nullopt when the key has no
// row and also when its value is not UTF-8 text (a blob, a number, broken
// bytes). For documents that count as empty when unreadable; only the
// database itself can fail.
Result<std::optional<std::string>, ProfileError> read_setting_if_text(ProfileStore& store,
                                                                      std::string_view key);

// Inserts or replaces the row of `key`.
Result<void, ProfileError> write_setting(ProfileStore& store, std::string_view key,
                                         std::string_view text);

// Loads the document of `key` as a T: no row gives T's default, a text that
// does not read as a T gives Invalid with `unreadable_sentence`.
template <class T>
Result<T, ProfileError> load_setting_document(ProfileStore& store, std::string_view key,
                                              std::string_view unreadable_sentence) {
    auto text = read_setting(store, key);
    if (!text) {
        return fail(std::move(text).error());
    }
    if (!text->has_value()) {
        return T{};
    }
    auto document = json::read_document<T>(**text);
    if (!document) {
        return fail(ProfileError::invalid(std::string(unreadable_sentence)));
    }
    return std::move(document).value();
}

// Writes `document` compactly under `key`. Serialising vorn's own values
// cannot fail, so only the database can.
template <class T>
Result<void, ProfileError> save_setting_document(ProfileStore& store, std::string_view key,
                                                 const T& document) {
    return write_setting(store, key, json::write_document(document));
}

}  // namespace vorn
