// The ways registration on a server can fail, with the sentences the user
// sees: RegistrationError (SASL refused or unavailable, the nickname refused,
// the welcome that never came, a bouncer that no longer offers networks),
// StsUpgrade (the server wants a secure connection on another port, which the
// session follows), and the stream errors that end any read or write.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/net/stream_errors.hpp"

namespace vorn {

struct RegistrationError {
    // In this order; the tags are stable.
    enum class Kind : std::uint8_t {
        Unavailable = 0,  // the server lacks the SASL mechanism in `mechanism`
        Rejected = 1,
        ExternalRejected = 2,
        Unexpected = 3,
        NicknameRejected = 4,
        RegistrationTimeout = 5,  // raised by the session, never by registration
        NotABouncer = 6,
    };

    Kind kind = Kind::Rejected;
    std::string_view mechanism;  // "PLAIN" or "EXTERNAL"; Unavailable only

    static RegistrationError unavailable(std::string_view mechanism) {
        return {Kind::Unavailable, mechanism};
    }
    static RegistrationError of(Kind kind) { return {kind, {}}; }

    std::string text() const;
    friend bool operator==(const RegistrationError&, const RegistrationError&) = default;
};

// Debug form: the variant's name, with the mechanism for Unavailable.
std::ostream& operator<<(std::ostream& out, const RegistrationError& error);

// The server announced a strict-transport policy on an insecure connection.
struct StsUpgrade {
    std::uint16_t port = 0;

    std::string text() const;
    friend bool operator==(const StsUpgrade&, const StsUpgrade&) = default;
};

std::ostream& operator<<(std::ostream& out, const StsUpgrade& upgrade);

// Everything that ends registration.
using RegistrationFailure = std::variant<RegistrationError, StsUpgrade, ConnectionEnded, IoError>;

RegistrationFailure to_registration_failure(StreamError error);

std::string registration_failure_text(const RegistrationFailure& failure);

std::ostream& operator<<(std::ostream& out, const RegistrationFailure& failure);

}  // namespace vorn
