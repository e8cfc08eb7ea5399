// The general settings' field table, made from the record's own key table so
// that a switch cannot be stored under a name the record does not know. Kept
// apart from the store calls: the interface reads and writes the same form.
#include <utility>

#include "core/json/document.hpp"
#include "core/json/record.hpp"
#include "core/profile/settings/general_settings_document.hpp"

namespace vorn {
namespace {

template <std::size_t... I>
constexpr auto general_settings_fields(std::index_sequence<I...>) {
    return std::array{json::field<kGeneralSettingsKeys[I].member>(kGeneralSettingsKeys[I].key)...};
}

constexpr auto kGeneralSettingsFields =
    general_settings_fields(std::make_index_sequence<kGeneralSettingsKeys.size()>());

}  // namespace

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, GeneralSettings& out) {
    return json::read_record(value, reader, out, kGeneralSettingsFields, "GeneralSettings");
}

void write_json(json::Writer& writer, const GeneralSettings& settings) {
    json::write_record(writer, settings, kGeneralSettingsFields);
}

Result<GeneralSettings, json::ReadError> read_general_settings(std::string_view text) {
    return json::read_document<GeneralSettings>(text);
}

std::string serialize_general_settings(const GeneralSettings& settings) {
    return json::write_document(settings);
}

}  // namespace vorn
