// The SASL part of registration (IRCv3 SASL 3.1): request the "sasl"
// capability, name the mechanism, send the credentials and wait for the
// verdict. PLAIN sends an empty authorisation identity, the user name and the
// password (RFC 4616) in Base64, cut into pieces of 400 characters; EXTERNAL
// sends "+" and lets the server check the client certificate of the TLS
// connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration_error.hpp"
#include "core/net/sasl_method.hpp"

namespace vorn {

// The longest piece of a Base64 AUTHENTICATE payload (IRCv3 SASL).
inline constexpr std::size_t kSaslPieceChars = 400;

// Signs in with the chosen mechanism (not NoSasl), after the listing offered
// it. A PLAIN password is wiped once it is sent.
boost::asio::awaitable<Result<void, RegistrationFailure>> sign_in_with_sasl(
    LineReceiver& lines, ByteStream& writer, std::deque<std::string>& backup_nicknames,
    SaslMethod& sasl);

}  // namespace vorn
