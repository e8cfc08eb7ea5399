// ServerDetails: a saved server's options beyond the servers table's columns,
// kept as one JSON document in the server's `details` column.
//
// The reader only checks the JSON shape; trimming, folding and checking every
// text belongs to the validation that runs before each save. A column that
// does not read is replaced by the default document by the row reader, so the
// server still lists and connects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/net/settings/trusted_root.hpp"

namespace vorn {

struct ServerDetails {
    std::vector<std::string> alt_nicknames;  // tried in order when the nickname is refused
    std::string username;
    std::string realname;
    std::vector<std::string> autojoin;    // channels joined after registration
    std::vector<std::string> on_connect;  // command lines run after registration
    bool regain = false;                  // NickServ REGAIN rather than IDENTIFY
    std::vector<TrustedRoot> trusted_roots;
    std::vector<std::string> trusted_certificates;  // accepted fingerprints
    // The server's own proxy, whatever its kind; not set means the global one.
    std::optional<ProxySettings> proxy;
    // The WebSocket path; not set means plain IRC.
    std::optional<std::string> websocket;

    bool operator==(const ServerDetails&) const = default;
};

Result<ServerDetails, json::ReadError> read_server_details(std::string_view text);

// One compact object with all ten keys in order; unset values as null.
std::string serialize_server_details(const ServerDetails& details);

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, ServerDetails& out);
void write_json(json::Writer& writer, const ServerDetails& details);

}  // namespace vorn
