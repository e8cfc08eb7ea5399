/*
 * Pins the user-facing sentence and the debug form of registration failures, and the step that
 * widens a stream error into a registration failure. The first test runs a table in which each row
 * holds a failure and its two expected strings, and passes the failure through the public variant
 * functions, so the dispatch over the alternatives is tested along with the texts. The second test
 * checks that converting a stream error keeps both its alternative and its contents.
 */
#include "core/net/registration_error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <sstream>

namespace vorn {
namespace {

// Takes the variant, so the << below picks the overload for RegistrationFailure and not that of a
// single alternative.
std::string debug(const RegistrationFailure& failure) {
    std::ostringstream out;
    out << failure;
    return out.str();
}

TEST(RegistrationError, TextsAndDebugForms) {
    using Kind = RegistrationError::Kind;
    struct Case {
        RegistrationFailure failure;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {RegistrationError::unavailable("PLAIN"), "The server does not offer SASL PLAIN.",
         "Unavailable(\"PLAIN\")"},
        {RegistrationError::unavailable("EXTERNAL"), "The server does not offer SASL EXTERNAL.",
         "Unavailable(\"EXTERNAL\")"},
        {RegistrationError::of(Kind::Rejected), "SASL sign-in failed. Check your credentials.",
         "Rejected"},
        {RegistrationError::of(Kind::ExternalRejected),
         "SASL EXTERNAL sign-in failed. Check that your client certificate is registered with "
         "your account.",
         "ExternalRejected"},
        {RegistrationError::of(Kind::Unexpected), "The server sent an unexpected SASL response.",
         "Unexpected"},
        {RegistrationError::of(Kind::NicknameRejected),
         "The server rejected your nickname. Change the saved nickname and reconnect.",
         "NicknameRejected"},
        {RegistrationError::of(Kind::RegistrationTimeout),
         "Server registration timed out. Check the server settings and try again.",
         "RegistrationTimeout"},
        {RegistrationError::of(Kind::NotABouncer), "This server no longer offers bouncer networks.",
         "NotABouncer"},
        {StsUpgrade{6697}, "The server requires a secure connection on port 6697.",
         "StsUpgrade(6697)"},
        {ConnectionEnded{}, "The server closed the connection.", "ConnectionEnded"},
        {invalid_data(kInvalidFrameText), "invalid IRC frame contents",
         "IoError(invalid IRC frame contents)"},
    };
    // Both strings are compared exactly, so a change of wording or punctuation in either form has
    // to be made in the table too.
    for (const auto& c : cases) {
        EXPECT_EQ(registration_failure_text(c.failure), c.text);
        EXPECT_EQ(debug(c.failure), c.debug);
    }
    // The first and last tags are checked as numbers, because inserting or reordering enumerators
    // would shift them.
    EXPECT_EQ(static_cast<int>(Kind::Unavailable), 0);
    EXPECT_EQ(static_cast<int>(Kind::NotABouncer), 6);
}

TEST(RegistrationError, StreamErrorsBecomeRegistrationFailures) {
    EXPECT_EQ(to_registration_failure(ConnectionEnded{}), RegistrationFailure(ConnectionEnded{}));
    // Only the kind and the presence of a message are checked, not its wording. The comparison
    // below then shows that the conversion loses nothing.
    const IoError broken = transport_error(boost::asio::error::connection_reset);
    EXPECT_EQ(broken.kind, IoErrorKind::Transport);
    EXPECT_FALSE(broken.message.empty());
    EXPECT_EQ(to_registration_failure(broken), RegistrationFailure(broken));
}

}  // namespace
}  // namespace vorn
