// The sign-in choices of one connect and the order in which they are checked
// against the transport, before anything is read from the credential store.
#pragma once

#include <optional>
#include <string_view>

namespace vorn {

struct SignInChoices {
    bool typed_sasl = false;
    bool saved_sasl = false;
    bool typed_server_password = false;
    bool saved_server_password = false;
    bool client_certificate = false;
};

inline constexpr std::string_view kChooseOneServerPassword =
    "Choose either a saved server password or one for this connection.";
inline constexpr std::string_view kChooseOneSaslLogin =
    "Choose either saved credentials or a password for this connection.";
inline constexpr std::string_view kChoosePlainOrCertificate =
    "Choose either SASL PLAIN or a client certificate.";

// The first refusal of the choices on a server with or without TLS. A typed
// SASL login without TLS passes: the session start refuses it.
std::optional<std::string_view> check_sign_in_choices(const SignInChoices& choices, bool tls);

}  // namespace vorn
