// read_registration_message: the next server message registration has to
// see. Before a connection is registered a few messages need an answer
// before anything else can go on, and are answered here: PING (with PONG),
// and "nickname in use" or "nickname collision" (433, 436), answered with the
// next backup nickname. An erroneous nickname (432), or a nickname in use
// with no backup left, ends registration with NicknameRejected.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <string>

#include "core/base/result.hpp"
#include "core/irc/message.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration_error.hpp"

namespace vorn {

boost::asio::awaitable<Result<Message, RegistrationFailure>> read_registration_message(
    LineReceiver& lines, ByteStream& writer, std::deque<std::string>& backup_nicknames);

// Writes `bytes` whole; a transport failure becomes the registration failure.
boost::asio::awaitable<Result<void, RegistrationFailure>> write_registration_bytes(
    ByteStream& writer, std::string_view bytes);

}  // namespace vorn
