// The proxy record's field table, shared by its reader and writer.
#include "core/net/settings/proxy_settings.hpp"

#include "core/json/record.hpp"

namespace vorn {
namespace {

constexpr std::array kProxyFields{
    json::field<&ProxySettings::kind>("kind"),
    json::field<&ProxySettings::host>("host"),
    json::field<&ProxySettings::port>("port"),
    json::field<&ProxySettings::username>("username"),
};

}  // namespace

std::string_view proxy_kind_name(ProxyKind kind) {
    return kProxyKindNames[static_cast<std::size_t>(kind)];
}

Result<ProxyKind, json::ReadError> proxy_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kProxyKindNames.size(); ++i) {
        if (kProxyKindNames[i] == name) {
            return static_cast<ProxyKind>(i);
        }
    }
    return json::unknown_name_failure(name, kProxyKindNames);
}

json::ReadStatus read_proxy_kind(const json::Value& value, json::Reader& reader, ProxyKind& out) {
    auto index = json::read_enumeration(value, reader, kProxyKindNames);
    if (!index) {
        return fail(std::move(index).error());
    }
    out = static_cast<ProxyKind>(*index);
    return {};
}

json::ReadStatus read_proxy_settings(const json::Value& value, json::Reader& reader,
                                     ProxySettings& out) {
    return json::read_record(value, reader, out, kProxyFields, "ProxySettings");
}

void write_proxy_settings(json::Writer& writer, const ProxySettings& settings) {
    json::write_record(writer, settings, kProxyFields);
}

}  // namespace vorn
