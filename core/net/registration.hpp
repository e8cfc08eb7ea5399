// perform_registration: turns a freshly opened connection into a registered
// IRC connection. It sends the opening lines (an optional server password,
// CAP LS 302, NICK and USER), reads the server's capability listing, signs in
// with SASL PLAIN or EXTERNAL when the user chose to, requests the
// capabilities vorn understands, binds a bouncer network when one is chosen
// and ends negotiation with CAP END. A strict-transport announcement on an
// insecure connection stops it with StsUpgrade, for the session to come back
// securely. It does not wait for the welcome (001): the session loop takes
// that, unless the server sent it before negotiation finished.
//
// Every line is read through read_registration_message, which answers PING
// and nickname collisions by itself. Lines registration does not need are
// dropped. The server password, the SASL password, the SASL payload and its
// Base64 form are wiped when the call ends, however it ends.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration_error.hpp"
#include "core/net/sasl_method.hpp"

namespace vorn {

// What the session lends registration: it reads the names, backups, netid and
// insecure, and writes capabilities, sts and multiline.
struct RegistrationContext {
    std::string nickname;
    std::string username;  // empty: the nickname
    std::string realname;  // empty: the nickname
    std::deque<std::string> backup_nicknames;
    // The requested capabilities the server acknowledged, in request order.
    std::vector<std::string> capabilities;
    std::optional<std::string> sts;        // the listing's sts value
    std::optional<std::string> multiline;  // the listing's draft/multiline value
    std::optional<std::string> netid;      // the bouncer network to bind
    bool insecure = false;                 // neither TLS nor WebSocket
};

// A successful registration.
struct Registered {
    // The welcome's parameters, when the server sent 001 before negotiation
    // finished; the session then counts the connection as welcomed.
    std::optional<std::vector<std::string>> welcome;

    friend bool operator==(const Registered&, const Registered&) = default;
};

// The longest line vorn sends, without its CR LF.
inline constexpr std::size_t kMaxClientLineBytes = 510;

boost::asio::awaitable<Result<Registered, RegistrationFailure>> perform_registration(
    std::optional<SecretBuffer> server_password, SaslMethod sasl, LineReceiver& lines,
    ByteStream& writer, RegistrationContext& context);

}  // namespace vorn
