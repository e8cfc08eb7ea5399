// The server details' field table, shared by the reader and the writer.
#include "core/profile/servers/server_details.hpp"

#include "core/json/document.hpp"
#include "core/json/record.hpp"

namespace vorn {
namespace {

// Turns a server's details into JSON text and back from a single table of keys and members.
// `read_json` and `write_json` both hand the table to the generic record helpers, so a row added
// here is read and written alike. Row order matters twice: it is the key order of the written
// text, and it gives each value its place when the document is an array instead of an object.
constexpr std::array kServerDetailsFields{
    json::field<&ServerDetails::alt_nicknames>("altNicknames"),
    json::field<&ServerDetails::username>("username"),
    json::field<&ServerDetails::realname>("realname"),
    json::field<&ServerDetails::autojoin>("autojoin"),
    json::field<&ServerDetails::on_connect>("onConnect"),
    json::field<&ServerDetails::regain>("regain"),
    json::field<&ServerDetails::trusted_roots>("trustedRoots"),
    json::field<&ServerDetails::trusted_certificates>("trustedCertificates"),
    json::field<&ServerDetails::proxy>("proxy"),
    json::field<&ServerDetails::websocket>("websocket"),
};

}  // namespace

json::ReadStatus read_json(const json::Value& value, json::Reader& reader, ServerDetails& out) {
    return json::read_record(value, reader, out, kServerDetailsFields, "ServerDetails");
}

void write_json(json::Writer& writer, const ServerDetails& details) {
    json::write_record(writer, details, kServerDetailsFields);
}

Result<ServerDetails, json::ReadError> read_server_details(std::string_view text) {
    return json::read_document<ServerDetails>(text);
}

std::string serialize_server_details(const ServerDetails& details) {
    return json::write_document(details);
}

}  // namespace vorn
