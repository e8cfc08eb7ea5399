// The SASL exchange, from "CAP REQ :sasl" to the server's verdict.
#include "core/net/sasl_exchange.hpp"

#include <array>
#include <utility>

#include "core/base/base64.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/irc/line_scan.hpp"
#include "core/net/capabilities.hpp"
#include "core/net/registration_reader.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using Kind = RegistrationError::Kind;

// What each step of the exchange returns: a value, or the failure that ends registration.
template <class T>
using Step = asio::awaitable<Result<T, RegistrationFailure>>;

// Shared by await_go_ahead and await_outcome, since the server may refuse before or after the
// credentials are sent.
bool is_sasl_failure(const Message& message) {
    const std::string& c = message.command;
    return c == "904" || c == "905" || c == "906" || c == "907";
}

RegistrationFailure refused(Kind kind) {
    return RegistrationFailure(RegistrationError::of(kind));
}

// Holds the state of one sign-in. The reader, writer and backup queue are references, so they must
// outlive the object and its running steps. sign_in_with_sasl calls the steps in protocol order;
// they don't check that order themselves.
class SaslExchange {
public:
    SaslExchange(LineReceiver& lines, ByteStream& writer, std::deque<std::string>& backups,
                 Kind rejected)
        : m_lines(lines), m_writer(writer), m_backups(backups), m_rejected(rejected) {}

    // PING and nickname conflicts are answered inside this call, so the loops below never see
    // them.
    Step<Message> read() { return read_registration_message(m_lines, m_writer, m_backups); }
    Step<void> write(std::string_view bytes) { return write_registration_bytes(m_writer, bytes); }

    Step<void> await_acknowledgement();
    Step<void> await_go_ahead();
    Step<void> send_plain(SaslPlain& plain);
    Step<void> await_outcome();

private:
    LineReceiver& m_lines;
    ByteStream& m_writer;
    std::deque<std::string>& m_backups;
    Kind m_rejected;  // what 904 to 907 mean for this mechanism
};

Step<void> SaslExchange::await_acknowledgement() {
    for (;;) {
        auto message = co_await read();
        if (!message) {
            co_return fail(std::move(message).error());
        }
        // The size test protects params[1]. In "CAP * ACK :sasl" the parameters are "*", "ACK" and
        // "sasl", so the subcommand is the second. Other messages and other subcommands are passed
        // over.
        if (message->command != "CAP" || message->params.size() < 2) {
            continue;
        }
        if (message->params[1] == "NAK") {
            co_return fail(refused(Kind::Rejected));
        }
        if (message->params[1] == "ACK") {
            // An ACK that doesn't name sasl counts as a refusal. Like NAK, it gives Rejected for
            // both mechanisms, not m_rejected.
            if (!cap_list_has_sasl(cap_list_of(*message).list)) {
                co_return fail(refused(Kind::Rejected));
            }
            co_return ok<RegistrationFailure>();
        }
    }
}

Step<void> SaslExchange::await_go_ahead() {
    for (;;) {
        auto message = co_await read();
        if (!message) {
            co_return fail(std::move(message).error());
        }
        if (is_sasl_failure(*message)) {
            co_return fail(refused(m_rejected));
        }
        if (message->command == "AUTHENTICATE") {
            // Only a lone "+" invites the credentials; any other AUTHENTICATE ends the attempt
            // before they are sent.
            if (message->params.size() == 1 && message->params[0] == "+") {
                co_return ok<RegistrationFailure>();
            }
            co_return fail(refused(Kind::Unexpected));
        }
    }
}

// Clears the caller's password on the refusal path as well as after copying it, so a further
// attempt needs its own copy.
Step<void> SaslExchange::send_plain(SaslPlain& plain) {
    if (line_scan::holds_forbidden_byte(plain.username) ||
        line_scan::holds_forbidden_byte(plain.password.view())) {
        plain.password.clear();
        co_return fail(RegistrationFailure(invalid_input("invalid SASL credentials")));
    }
    SecretBuffer payload;
    // The length is given because a view made from "\0" alone would be empty. User "ann" with
    // password "pw" gives 1 + 3 + 1 + 2 = 7 bytes, which become 12 Base64 characters.
    payload.append(std::string_view("\0", 1));
    payload.append(plain.username);
    payload.append(std::string_view("\0", 1));
    payload.append(plain.password.view());
    plain.password.clear();
    std::string encoded_text = base64::encode(payload.view());
    // Base64 is readable by anyone, so the encoded text is kept in a SecretBuffer too. `payload`
    // is cleared before the first wait on the network.
    const SecretBuffer encoded = SecretBuffer::take(encoded_text);
    payload.clear();

    std::string_view rest = encoded.view();
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, kSaslPieceChars);
        rest.remove_prefix(piece.size());
        // The three parts are written separately, so no joined line with a further copy of the
        // secret is built.
        const std::array<std::string_view, 3> parts = {"AUTHENTICATE ", piece, "\r\n"};
        for (const std::string_view part : parts) {
            if (auto written = co_await write(part); !written) {
                co_return fail(std::move(written).error());
            }
        }
    }
    // A piece shorter than 400 characters marks the end. 900 characters go as 400, 400 and 100 and
    // need nothing more; 800 go as two full pieces, and without the "+" the server would wait for
    // another. The two NUL bytes keep the payload from being empty.
    if (encoded.size() % kSaslPieceChars == 0) {
        if (auto written = co_await write("AUTHENTICATE +\r\n"); !written) {
            co_return fail(std::move(written).error());
        }
    }
    co_return ok<RegistrationFailure>();
}

Step<void> SaslExchange::await_outcome() {
    for (;;) {
        auto message = co_await read();
        if (!message) {
            co_return fail(std::move(message).error());
        }
        // Only 903 is success; numerics that are neither 903 nor a refusal are passed over and the
        // wait goes on.
        if (message->command == "903") {
            co_return ok<RegistrationFailure>();
        }
        if (is_sasl_failure(*message)) {
            co_return fail(refused(m_rejected));
        }
        // The credentials are complete by now, so a further challenge has no answer.
        if (message->command == "AUTHENTICATE") {
            co_return fail(refused(Kind::Unexpected));
        }
    }
}

}  // namespace

asio::awaitable<Result<void, RegistrationFailure>> sign_in_with_sasl(
    LineReceiver& lines, ByteStream& writer, std::deque<std::string>& backup_nicknames,
    SaslMethod& sasl) {
    // Points into the caller's variant and is not a copy, so clearing the password in send_plain
    // reaches the original. It also decides how a refusal is reported.
    SaslPlain* plain = std::get_if<SaslPlain>(&sasl);
    SaslExchange exchange(lines, writer, backup_nicknames,
                          plain ? Kind::Rejected : Kind::ExternalRejected);

    // Each step starts only after the one before succeeded. CAP END isn't sent here, so capability
    // negotiation is still open on return.
    if (auto written = co_await exchange.write("CAP REQ :sasl\r\n"); !written) {
        co_return fail(std::move(written).error());
    }
    if (auto acknowledged = co_await exchange.await_acknowledgement(); !acknowledged) {
        co_return fail(std::move(acknowledged).error());
    }
    const std::string start = "AUTHENTICATE " + std::string(sasl_mechanism_name(sasl)) + "\r\n";
    if (auto written = co_await exchange.write(start); !written) {
        co_return fail(std::move(written).error());
    }
    if (auto go_ahead = co_await exchange.await_go_ahead(); !go_ahead) {
        co_return fail(std::move(go_ahead).error());
    }
    // EXTERNAL has no credentials to send, so a single "+" stands for the empty response.
    if (plain) {
        if (auto sent = co_await exchange.send_plain(*plain); !sent) {
            co_return fail(std::move(sent).error());
        }
    } else if (auto written = co_await exchange.write("AUTHENTICATE +\r\n"); !written) {
        co_return fail(std::move(written).error());
    }
    co_return co_await exchange.await_outcome();
}

}  // namespace vorn
