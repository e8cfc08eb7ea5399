/*
 * Pins down which event and which text each way of ending a session becomes. The first test runs a
 * table of outcomes through final_event and compares both the event type and the whole reason; the
 * second checks that registration and stream failures convert to the right kind of SessionError.
 * Many expected texts come from the error types themselves, so those cases check that the text
 * passes through unaltered, not how it is worded.
 */
#include "core/session/session_error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

namespace vorn {
namespace {

// `disconnected` chooses the expected event: true for DisconnectedEvent, false for
// ConnectionLostEvent.
struct FinalCase {
    std::optional<SessionError> outcome;
    bool disconnected;
    std::string reason;
};

TEST(SessionError, FinalEventByOutcome) {
    // Written out in full, so it also checks the sentence connection_failed_text puts around the
    // detail. Elapsed and the timed_out code must both end in it.
    const std::string wrapped_elapsed =
        "Connection failed or closed (deadline has elapsed). Check the server settings and try "
        "again.";
    // The WebSocket statuses probe the permanent range from both sides: 300 and 404 are final, 200
    // and 500 are not, and 408 and 429 are the exceptions inside it.
    const std::vector<FinalCase> cases = {
        {std::nullopt, true, "Disconnected."},
        {RegistrationError::of(RegistrationError::Kind::Rejected), true,
         RegistrationError::of(RegistrationError::Kind::Rejected).text()},
        {CertificateRejected{}, true, std::string(CertificateRejected::kText)},
        {StrictCertificateRejected{}, true, std::string(StrictCertificateRejected::kText)},
        {ProxyError::of(ProxyError::Kind::LoginRejected), true,
         ProxyError::of(ProxyError::Kind::LoginRejected).text()},
        {ProxyError::refused("no", true), true, ProxyError::refused("no", true).text()},
        {ProxyError::refused("no", false), false, ProxyError::refused("no", false).text()},
        {ProxyError::unreachable("h:1", false), false,
         ProxyError::unreachable("h:1", false).text()},
        {WebSocketError::refused(404), true, WebSocketError::refused(404).text()},
        {WebSocketError::refused(300), true, WebSocketError::refused(300).text()},
        {WebSocketError::refused(408), false, WebSocketError::refused(408).text()},
        {WebSocketError::refused(429), false, WebSocketError::refused(429).text()},
        {WebSocketError::refused(500), false, WebSocketError::refused(500).text()},
        {WebSocketError::refused(200), false, WebSocketError::refused(200).text()},
        {WebSocketError::no_subprotocol(), true, WebSocketError::no_subprotocol().text()},
        {PingTimeout{}, false,
         "PING timeout. The server stopped responding; reconnect to continue."},
        {ServerClosed{"Bye"}, false, "The server closed the connection: Bye"},
        {ConnectionEnded{}, false, "The server closed the connection."},
        {session_error_from(Elapsed{}), false, wrapped_elapsed},
        {session_error_from(WebSocketFailure(make_error_code(boost::asio::error::timed_out))),
         false, wrapped_elapsed},
    };
    for (const auto& c : cases) {
        const SessionEvent event = final_event(c.outcome);
        // An empty outcome has no text to ask for, so it gets a label of its own.
        const std::string label = c.outcome ? session_error_text(*c.outcome) : "none";
        if (c.disconnected) {
            // ASSERT leaves the test on a wrong type; std::get below would throw instead.
            ASSERT_TRUE(std::holds_alternative<DisconnectedEvent>(event.payload)) << label;
            EXPECT_EQ(std::get<DisconnectedEvent>(event.payload).reason, c.reason);
        } else {
            ASSERT_TRUE(std::holds_alternative<ConnectionLostEvent>(event.payload)) << label;
            EXPECT_EQ(std::get<ConnectionLostEvent>(event.payload).reason, c.reason);
        }
    }
}

TEST(SessionError, RegistrationFailuresKeepTheirKind) {
    EXPECT_EQ(session_error_from(RegistrationFailure(ConnectionEnded{})),
              SessionError(ConnectionEnded{}));
    // An I/O failure keeps only its message here; final_event adds the general sentence later.
    EXPECT_EQ(session_error_from(RegistrationFailure(invalid_data(kInvalidFrameText))),
              SessionError(OtherSessionError{std::string(kInvalidFrameText)}));
    EXPECT_EQ(session_error_from(StreamError(ConnectionEnded{})), SessionError(ConnectionEnded{}));
}

}  // namespace
}  // namespace vorn
