// The texts of session failures and their final events.
#include "core/session/session_error.hpp"

#include <boost/asio/error.hpp>

namespace vorn {
namespace {

// Joins several lambdas into one callable by inheriting from each and exposing all their call
// operators, so std::visit can pick one by the type held.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A WebSocket refusal that retrying will not change.
bool permanent(const WebSocketError& error) {
    // The status plays no part once the subprotocol is the problem.
    if (error.kind == WebSocketError::Kind::Subprotocol) {
        return true;
    }
    // 404 is permanent, while 408, 429, 500 and even 200 leave room for another attempt.
    return error.status >= 300 && error.status <= 499 && error.status != 408 && error.status != 429;
}

// An exact type wins over the generic last branch, which takes PingTimeout, ServerClosed,
// ConnectionEnded and OtherSessionError. A kind added to SessionError without its own branch here
// therefore counts as worth retrying.
bool is_final(const SessionError& error) {
    return std::visit(Overloaded{
                          [](const RegistrationError&) { return true; },
                          [](const CertificateRejected&) { return true; },
                          [](const StrictCertificateRejected&) { return true; },
                          [](const ProxyError& e) { return e.permanent(); },
                          [](const WebSocketError& e) { return permanent(e); },
                          [](const auto&) { return false; },
                      },
                      error);
}

}  // namespace

std::string ServerClosed::text() const {
    return "The server closed the connection: " + closing_text;
}

std::string session_error_text(const SessionError& error) {
    // Some kinds return a string and some a view; std::visit needs one return type, and the copy
    // keeps the text independent of `error`.
    return std::visit([](const auto& e) { return std::string(e.text()); }, error);
}

SessionError session_error_from(StreamError error) {
    if (auto* io = std::get_if<IoError>(&error)) {
        return OtherSessionError{std::move(io->message)};
    }
    return ConnectionEnded{};
}

SessionError session_error_from(IoError error) {
    return OtherSessionError{std::move(error.message)};
}

SessionError session_error_from(const TcpConnectError& error) {
    return OtherSessionError{tcp_connect_error_text(error)};
}

SessionError session_error_from(const TlsConnectError& error) {
    return std::visit(
        [](const auto& e) { return SessionError(OtherSessionError{std::string(e.text())}); },
        error);
}

SessionError session_error_from(const WebSocketFailure& failure) {
    if (const auto* refused = std::get_if<WebSocketError>(&failure)) {
        return *refused;
    }
    const auto& code = std::get<boost::system::error_code>(failure);
    // Reported as Elapsed, so this timeout reads like the other time limits instead of carrying
    // the error code's own message.
    if (code == boost::asio::error::timed_out) {
        return session_error_from(Elapsed{});
    }
    return OtherSessionError{code.message()};
}

// RegistrationError and ConnectionEnded keep their type, because final_event treats them
// differently from plain text; the other two are reduced to their message.
SessionError session_error_from(RegistrationFailure failure) {
    return std::visit(Overloaded{
                          [](RegistrationError e) { return SessionError(e); },
                          [](ConnectionEnded e) { return SessionError(e); },
                          [](IoError e) { return session_error_from(std::move(e)); },
                          [](StsUpgrade e) { return SessionError(OtherSessionError{e.text()}); },
                      },
                      std::move(failure));
}

SessionError session_error_from(Elapsed elapsed) {
    return OtherSessionError{std::string(elapsed.text())};
}

std::string connection_failed_text(std::string_view detail) {
    return "Connection failed or closed (" + std::string(detail) +
           "). Check the server settings and try again.";
}

SessionEvent final_event(const std::optional<SessionError>& outcome) {
    if (!outcome) {
        return {DisconnectedEvent{std::string(kDisconnectedReason)}};
    }
    if (is_final(*outcome)) {
        return {DisconnectedEvent{session_error_text(*outcome)}};
    }
    // This kind carries a bare detail such as "deadline has elapsed" and needs the sentence around
    // it; the others that reach this point go out with their own text.
    if (const auto* other = std::get_if<OtherSessionError>(&*outcome)) {
        return {ConnectionLostEvent{connection_failed_text(other->message)}};
    }
    return {ConnectionLostEvent{session_error_text(*outcome)}};
}

}  // namespace vorn
