// The proxy a connection goes through: the record, its kind, and their JSON
// forms.
//
// One global record lives in the profile's settings and a server may carry its
// own; both are read and written with the functions below. The proxy password
// is never part of the record: it stays in the system credential store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vorn {

enum class ProxyKind { None, Tor, Socks5, Http };

// The JSON names of the kinds, in the order of the enumeration.
inline constexpr std::array<std::string_view, 4> kProxyKindNames{"none", "tor", "socks5", "http"};

// The default record (kind none, empty host, port 0, empty username) stands
// for a direct connection.
struct ProxySettings {
    ProxyKind kind = ProxyKind::None;
    std::string host;
    std::uint16_t port = 0;
    std::string username;

    bool operator==(const ProxySettings&) const = default;
};

std::string_view proxy_kind_name(ProxyKind kind);

// Exact, case-sensitive names only; anything else fails naming the four.
Result<ProxyKind, json::ReadError> proxy_kind_from_name(std::string_view name);

// The kind as its name, or as an object whose only key is the name with the
// value null.
json::ReadStatus read_proxy_kind(const json::Value& value, json::Reader& reader, ProxyKind& out);

// The record as an object (keys kind, host, port, username) or an array of
// those values in that order. Nothing is trimmed or checked here.
json::ReadStatus read_proxy_settings(const json::Value& value, json::Reader& reader,
                                     ProxySettings& out);

// One object with the keys kind, host, port, username, in that order.
void write_proxy_settings(json::Writer& writer, const ProxySettings& settings);

// The hooks through which lists, optional values and documents find these.
inline json::ReadStatus read_json(const json::Value& value, json::Reader& reader, ProxyKind& out) {
    return read_proxy_kind(value, reader, out);
}
inline json::ReadStatus read_json(const json::Value& value, json::Reader& reader,
                                  ProxySettings& out) {
    return read_proxy_settings(value, reader, out);
}
inline void write_json(json::Writer& writer, ProxyKind kind) {
    writer.string(proxy_kind_name(kind));
}
inline void write_json(json::Writer& writer, const ProxySettings& settings) {
    write_proxy_settings(writer, settings);
}

}  // namespace vorn
