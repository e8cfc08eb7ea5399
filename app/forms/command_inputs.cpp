// The input records' field tables and the argument readers over them.
#include "app/forms/command_inputs.hpp"

#include <array>

#include "core/json/record.hpp"

namespace vorn {
namespace {

using json::Presence;

// Reads the JSON value of one command argument into a typed record, and writes two of those record
// types back. Each parse function goes through parse_argument to read_argument, which makes the
// reader and calls the read_json overload for the record type. The overloads for NetworkSettings
// and NewServer are defined here over two field tables; the rest come from the included headers. A
// table serves both reading and writing, so key names agree in both directions, and its row order
// is also the element order of the array form.
constexpr std::array kNetworkSettingsFields{
    json::field<&NetworkSettings::name>("name", Presence::Required),
    json::field<&NetworkSettings::host>("host", Presence::Required),
    json::field<&NetworkSettings::port>("port"),
    json::field<&NetworkSettings::tls>("tls", Presence::Required),
    json::field<&NetworkSettings::nickname>("nickname", Presence::Required),
    json::field<&NetworkSettings::username>("username", Presence::Required),
    json::field<&NetworkSettings::realname>("realname", Presence::Required),
};

// Unlike a network's port, this one is required and null is refused, though 0 is accepted. The
// nickname also comes before tls here, so the array forms of the two records are not
// interchangeable.
constexpr std::array kNewServerFields{
    json::field<&NewServer::name>("name", Presence::Required),
    json::field<&NewServer::host>("host", Presence::Required),
    json::field<&NewServer::port>("port", Presence::Required),
    json::field<&NewServer::nickname>("nickname", Presence::Required),
    json::field<&NewServer::tls>("tls", Presence::Required),
    json::field<&NewServer::autoconnect>("autoconnect", Presence::Required),
};

// The size is written out and has to grow with the list. A size larger than the list would leave
// empty views at the end, and those would match an empty key.
constexpr std::array<std::string_view, 4> kSecretArguments{"auth", "input", "serverPassword",
                                                           "password"};

// Readers of a record given as its own argument, never concealing.
template <class T>
Result<T, json::ReadError> parse_argument(const json::Value& value) {
    // The default view equals none of the secret names, so failures quote what was found. A value
    // that carries secrets has to go through read_argument with its real key instead.
    return read_argument<T>(value, {});
}

}  // namespace

// Compares the whole key, case included: `serverPassword` conceals, `serverpassword` does not.
bool is_secret_argument(std::string_view key) {
    for (const std::string_view secret : kSecretArguments) {
        if (key == secret) {
            return true;
        }
    }
    return false;
}

// The last argument is the name that failure texts show, as in `expected struct NetworkSettings`.
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NetworkSettings& out) {
    return json::read_record(value, reader, out, kNetworkSettingsFields, "NetworkSettings");
}

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NewServer& out) {
    return json::read_record(value, reader, out, kNewServerFields, "NewServer");
}

// A network without a port is written with `"port":null`, so the key is present either way.
void write_json(json::Writer& writer, const NetworkSettings& settings) {
    json::write_record(writer, settings, kNetworkSettingsFields);
}

void write_json(json::Writer& writer, const NewServer& server) {
    json::write_record(writer, server, kNewServerFields);
}

Result<NetworkSettings, json::ReadError> parse_network_settings(const json::Value& value) {
    return parse_argument<NetworkSettings>(value);
}

Result<NewServer, json::ReadError> parse_new_server(const json::Value& value) {
    return parse_argument<NewServer>(value);
}

Result<ServerDetails, json::ReadError> parse_server_details(const json::Value& value) {
    return parse_argument<ServerDetails>(value);
}

Result<ProxySettings, json::ReadError> parse_proxy_settings(const json::Value& value) {
    return parse_argument<ProxySettings>(value);
}

Result<TrustedRoot, json::ReadError> parse_trusted_root(const json::Value& value) {
    return parse_argument<TrustedRoot>(value);
}

// Reads a bare value, not a record: the JSON string `"tor"` is the whole argument.
Result<ProxyKind, json::ReadError> parse_proxy_kind(const json::Value& value) {
    return parse_argument<ProxyKind>(value);
}

Result<GeneralSettings, json::ReadError> parse_general_settings(const json::Value& value) {
    return parse_argument<GeneralSettings>(value);
}

Result<MentionRules, json::ReadError> parse_mention_rules(const json::Value& value) {
    return parse_argument<MentionRules>(value);
}

Result<MonitorRules, json::ReadError> parse_monitor_rules(const json::Value& value) {
    return parse_argument<MonitorRules>(value);
}

Result<NicknameRule, json::ReadError> parse_nickname_rule(const json::Value& value) {
    return parse_argument<NicknameRule>(value);
}

Result<WordRule, json::ReadError> parse_word_rule(const json::Value& value) {
    return parse_argument<WordRule>(value);
}

Result<Inclusivities, json::ReadError> parse_inclusivities(const json::Value& value) {
    return parse_argument<Inclusivities>(value);
}

Result<Criterion, json::ReadError> parse_criterion(const json::Value& value) {
    return parse_argument<Criterion>(value);
}

}  // namespace vorn
