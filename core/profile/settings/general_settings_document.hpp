// The stored `general` document: the 17 switches of GeneralSettings as one
// compact object, keys in the record's order.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/irc/general_settings.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr std::string_view kGeneralSettingsUnreadable =
    "The saved General settings are unreadable.";

// The document reader: an object of switches or an array of them in order;
// missing switches keep their defaults.
Result<GeneralSettings, json::ReadError> read_general_settings(std::string_view text);

// One object with all 17 keys, in order, as JSON booleans.
std::string serialize_general_settings(const GeneralSettings& settings);

// No row gives the defaults; an unreadable document gives Invalid with
// kGeneralSettingsUnreadable.
Result<GeneralSettings, ProfileError> load_general_settings(ProfileStore& store);
Result<void, ProfileError> save_general_settings(ProfileStore& store,
                                                 const GeneralSettings& settings);

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, GeneralSettings& out);
void write_json(json::Writer& writer, const GeneralSettings& settings);

}  // namespace vorn
