// The answers read_registration_message gives on its own.
#include "core/net/registration_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <utility>

#include "core/irc/session_lines.hpp"

namespace vorn {

// `bytes` is only a view, so the caller must keep its memory alive until this coroutine has
// finished.
boost::asio::awaitable<Result<void, RegistrationFailure>> write_registration_bytes(
    ByteStream& writer, std::string_view bytes) {
    const auto error = co_await writer.write_all(boost::asio::buffer(bytes.data(), bytes.size()));
    if (error) {
        co_return fail(RegistrationFailure(transport_error(error)));
    }
    co_return ok<RegistrationFailure>();
}

boost::asio::awaitable<Result<Message, RegistrationFailure>> read_registration_message(
    LineReceiver& lines, ByteStream& writer, std::deque<std::string>& backup_nicknames) {
    for (;;) {
        LineItem item = co_await next_server_line(lines);
        if (!item) {
            co_return fail(to_registration_failure(std::move(item).error()));
        }
        Message message = std::move(item->message);
        const std::string& command = message.command;

        if (command == "PING") {
            // A PING without parameters is still answered, with an empty token.
            const std::string token = message.params.empty() ? std::string() : message.params[0];
            auto pong = pong_line(token);
            if (!pong) {
                // A token that pong_line refuses ends registration as invalid data; nothing is
                // written.
                co_return fail(RegistrationFailure(invalid_data(to_text(pong.error()))));
            }
            auto written = co_await write_registration_bytes(writer, *pong);
            if (!written) {
                co_return fail(std::move(written).error());
            }
            continue;
        }
        // The queue belongs to the caller, so a nickname used here stays used in later calls. With
        // backups "b" and "c", the first 433 sends NICK b, the second NICK c, and the third fails.
        if (command == "433" || command == "436") {
            if (backup_nicknames.empty()) {
                co_return fail(RegistrationFailure(
                    RegistrationError::of(RegistrationError::Kind::NicknameRejected)));
            }
            // The line is built before pop_front, which destroys the string that front() refers
            // to.
            const std::string line = "NICK " + backup_nicknames.front() + "\r\n";
            backup_nicknames.pop_front();
            auto written = co_await write_registration_bytes(writer, line);
            if (!written) {
                co_return fail(std::move(written).error());
            }
            continue;
        }
        // Fails at once, even when backups remain.
        if (command == "432") {
            co_return fail(RegistrationFailure(
                RegistrationError::of(RegistrationError::Kind::NicknameRejected)));
        }
        // Any other command goes to the caller uninterpreted, including ones it may want to skip.
        co_return message;
    }
}

}  // namespace vorn
