// Starting servers without asking the user how to sign in: a bouncer network
// on request, and every top-level server marked for it once at launch. The
// sign-in choices come from what the credential store holds for the server
// (only whether each secret is saved is read here), and saved secrets never
// go over a connection without TLS.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/commands/connect/connect_flow.hpp"
#include "app/commands/connect/sign_in_choices.hpp"
#include "app/forms/reply_records.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kSavedSignInNeedsTls =
    "Saved sign-in details are sent only over TLS. Turn on TLS for this server or connect "
    "manually.";
inline constexpr std::string_view kNotANetwork = "This is not a bouncer network.";

// The choices the saved secrets of a server imply: with TLS, its client
// certificate before a saved SASL login, and its saved server password;
// without TLS nothing, and a refusal when something is saved.
Result<SignInChoices> saved_sign_in_choices(bool tls, bool has_client_certificate, bool sasl_saved,
                                            bool server_password_saved);

// Connects the saved server or network `server_id` with the choices its
// saved secrets imply: a client certificate before a saved SASL login, a
// saved server password, and nothing saved at all without TLS.
asio::awaitable<Result<void>> connect_with_saved_sign_in(ConnectStates states,
                                                         std::int64_t server_id);

// Every top-level server with the autoconnect flag, one after another, each
// with its own outcome. Runs once per process: `launched` is swapped first
// and a later call answers the empty list.
asio::awaitable<Result<std::vector<AutoconnectOutcome>>> autoconnect_servers(ConnectStates states,
                                                                             Launched& launched);

// The `connect_network` command.
asio::awaitable<Result<void>> connect_network(std::int64_t id, Profile& profile, Sessions& sessions,
                                              Runtime& runtime);

// The `autoconnect` command.
asio::awaitable<Result<std::vector<AutoconnectOutcome>>> autoconnect(AppStates& states,
                                                                     Runtime& runtime);

}  // namespace vorn
