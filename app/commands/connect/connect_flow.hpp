// Starting a saved server or bouncer network with the user's sign-in choices:
// the one place where a connection is started.
//
// The saved records are read, the choices checked against the transport and
// a server that already runs refused, all before any saved secret is read.
// Secrets and certificate files are read on the blocking pool, one after
// another, with no lock held. Under the `Sessions` lock the flow then makes
// sure nothing changed meanwhile, starts the supervised connection and its
// journal, and records both in `Sessions`. Every failure leaves no trace and
// every secret read is wiped.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/forms/secret_inputs.hpp"
#include "app/shell/credentials/credential_store.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kAlreadyRunning =
    "This server is already connecting or connected.";
inline constexpr std::string_view kSettingsChanged =
    "The server's settings changed. Connect again.";
inline constexpr std::string_view kSaveCertificateFirst =
    "Save a client certificate for this server first.";
inline constexpr std::string_view kNickServNeedsTls =
    "The saved NickServ password is sent only over TLS. Turn on TLS for this server.";
inline constexpr std::string_view kNickServUnreadable =
    "The saved NickServ password could not be read. {}";
inline constexpr std::string_view kProxyPasswordUnreadable =
    "The saved proxy password could not be read. {}";
inline constexpr std::string_view kClientCertificateUnreadable =
    "Could not read the client certificate.";

struct SignInRequest {
    std::int64_t server_id = 0;
    std::optional<SaslInput> auth;
    std::optional<PasswordInput> server_password;
    bool use_saved_sasl = false;
    bool use_saved_server_password = false;
    bool use_client_certificate = false;
};

// What a connect works with besides the request.
struct ConnectStates {
    Profile& profile;
    Sessions& sessions;
    Runtime& runtime;
    CredentialStore& store;
};

asio::awaitable<Result<void>> connect_with_sign_in(ConnectStates states, SignInRequest request);

// The `connect_server` command.
asio::awaitable<Result<void>> connect_server(std::int64_t id, std::optional<SaslInput> auth,
                                             bool use_saved,
                                             std::optional<PasswordInput> server_password,
                                             bool use_saved_server_password,
                                             bool use_client_certificate, Profile& profile,
                                             Sessions& sessions, Runtime& runtime);

}  // namespace vorn
