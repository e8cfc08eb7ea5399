// Reading command arguments: the records that describe servers, bouncer
// networks, proxies, settings and rules, taken from the JSON value of one
// argument key.
//
// Readers check the JSON shape only (keys, JSON types, integer ranges); the
// command that receives the record checks its content. A failure is the
// reader's whole text ("invalid type: null, expected u16"); the dispatcher
// puts its prefix before it.
#pragma once

#include <string_view>
#include <utility>

#include "core/base/result.hpp"
#include "core/irc/general_settings.hpp"
#include "core/irc/network_settings.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/net/settings/trusted_root.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_details.hpp"
#include "core/profile/settings/general_settings_document.hpp"
#include "core/rules/rules.hpp"
#include "core/rules/rules_json.hpp"

namespace vorn {

// The argument keys whose values carry secrets: a failure to read them never
// describes the content of a string or number found there.
bool is_secret_argument(std::string_view key);

// Reads the value of the argument `key` as a T in the argument reader's
// rules, concealing what it found when the key carries secrets.
template <class T>
Result<T, json::ReadError> read_argument(const json::Value& value, std::string_view key) {
    json::Reader reader(json::Reader::Mode::Argument, is_secret_argument(key));
    T record{};
    if (auto status = read_json(value, reader, record); !status) {
        return fail(std::move(status).error());
    }
    return record;
}

Result<NetworkSettings, json::ReadError> parse_network_settings(const json::Value& value);
Result<NewServer, json::ReadError> parse_new_server(const json::Value& value);
Result<ServerDetails, json::ReadError> parse_server_details(const json::Value& value);
Result<ProxySettings, json::ReadError> parse_proxy_settings(const json::Value& value);
Result<TrustedRoot, json::ReadError> parse_trusted_root(const json::Value& value);
Result<ProxyKind, json::ReadError> parse_proxy_kind(const json::Value& value);

Result<GeneralSettings, json::ReadError> parse_general_settings(const json::Value& value);
Result<MentionRules, json::ReadError> parse_mention_rules(const json::Value& value);
Result<MonitorRules, json::ReadError> parse_monitor_rules(const json::Value& value);
Result<NicknameRule, json::ReadError> parse_nickname_rule(const json::Value& value);
Result<WordRule, json::ReadError> parse_word_rule(const json::Value& value);
Result<Inclusivities, json::ReadError> parse_inclusivities(const json::Value& value);
Result<Criterion, json::ReadError> parse_criterion(const json::Value& value);

// Field tables of the two records that exist only as command input; the
// writers give the same object form back (for tests and round trips).
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NetworkSettings& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NewServer& out);
void write_json(json::Writer& writer, const NetworkSettings& settings);
void write_json(json::Writer& writer, const NewServer& server);

}  // namespace vorn
