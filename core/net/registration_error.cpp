// Display and debug texts of the registration failures.
#include "core/net/registration_error.hpp"

namespace vorn {

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a Kind is added.
std::string RegistrationError::text() const {
    switch (kind) {
        case Kind::Unavailable:
            return "The server does not offer SASL " + std::string(mechanism) + ".";
        case Kind::Rejected:
            return "SASL sign-in failed. Check your credentials.";
        case Kind::ExternalRejected:
            return "SASL EXTERNAL sign-in failed. Check that your client certificate is "
                   "registered with your account.";
        case Kind::Unexpected:
            return "The server sent an unexpected SASL response.";
        case Kind::NicknameRejected:
            return "The server rejected your nickname. Change the saved nickname and reconnect.";
        case Kind::RegistrationTimeout:
            return "Server registration timed out. Check the server settings and try again.";
        case Kind::NotABouncer:
            return "This server no longer offers bouncer networks.";
    }
    // Reached only when kind holds a value outside the enumerators, such as 7 put there by a cast;
    // the text is then empty.
    return {};
}

std::ostream& operator<<(std::ostream& out, const RegistrationError& error) {
    using Kind = RegistrationError::Kind;
    switch (error.kind) {
        case Kind::Unavailable:
            return out << "Unavailable(\"" << error.mechanism << "\")";
        case Kind::Rejected:
            return out << "Rejected";
        case Kind::ExternalRejected:
            return out << "ExternalRejected";
        case Kind::Unexpected:
            return out << "Unexpected";
        case Kind::NicknameRejected:
            return out << "NicknameRejected";
        case Kind::RegistrationTimeout:
            return out << "RegistrationTimeout";
        case Kind::NotABouncer:
            return out << "NotABouncer";
    }
    // An unlisted kind prints nothing and leaves the stream as it was.
    return out;
}

std::string StsUpgrade::text() const {
    return "The server requires a secure connection on port " + std::to_string(port) + ".";
}

std::ostream& operator<<(std::ostream& out, const StsUpgrade& upgrade) {
    return out << "StsUpgrade(" << upgrade.port << ")";
}

// Moves whichever alternative is held into the wider variant, so an IoError's message need not be
// copied. An alternative of StreamError that RegistrationFailure lacks stops this from compiling.
RegistrationFailure to_registration_failure(StreamError error) {
    return std::visit([](auto&& e) { return RegistrationFailure(std::move(e)); }, std::move(error));
}

// std::visit needs one return type for all alternatives, so each text() result is converted to
// std::string, whether it comes as a string or a view.
std::string registration_failure_text(const RegistrationFailure& failure) {
    return std::visit([](const auto& e) { return std::string(e.text()); }, failure);
}

// Each alternative has its own overload here. An alternative without an exact operator<< must be
// written out by hand, as ConnectionEnded is: passing it to << could convert it back to
// RegistrationFailure and call this operator again without end.
std::ostream& operator<<(std::ostream& out, const RegistrationFailure& failure) {
    struct Printer {
        std::ostream& out;
        void operator()(const RegistrationError& e) const { out << e; }
        void operator()(const StsUpgrade& e) const { out << e; }
        void operator()(const ConnectionEnded&) const { out << "ConnectionEnded"; }
        void operator()(const IoError& e) const { out << "IoError(" << e.message << ")"; }
    };
    std::visit(Printer{out}, failure);
    return out;
}

}  // namespace vorn
