// Asking a bouncer to add, change or delete one of its networks. Each
// command checks what the user gave, builds one BOUNCER line and has the
// bouncer's running session write it; the bouncer's verdict and the changed
// network list arrive later as events of the bouncer, from which the saved
// networks are updated. Nothing here writes to the profile.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/forms/secret_inputs.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/irc/network_settings.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

inline constexpr std::string_view kNotABouncerNetwork = "This is not a bouncer network.";
inline constexpr std::string_view kConfirmNetworkDeletion = "Confirm before deleting this network.";

// A saved network's bouncer (its parent id) and the bouncer's netid for it.
struct BouncerNetworkRef {
    std::int64_t parent_id = 0;
    std::string netid;
};

// "This is not a bouncer network." for a server without both; the sentences
// of find_server otherwise.
Result<BouncerNetworkRef> bouncer_network(const Profile& profile, std::int64_t id);

// None without a password; else the password, taken over, once it passed the
// server password rule.
Result<std::optional<SecretBuffer>> network_password(std::optional<PasswordInput> password);

// `id` is the bouncer's own server id.
asio::awaitable<Result<void>> add_network(std::int64_t id, NetworkSettings settings,
                                          std::optional<PasswordInput> password,
                                          Sessions& sessions);
// `id` is the network's server id; the line goes through its bouncer.
asio::awaitable<Result<void>> change_network(std::int64_t id, NetworkSettings settings,
                                             std::optional<PasswordInput> password,
                                             const Profile& profile, Sessions& sessions);
asio::awaitable<Result<void>> delete_network(std::int64_t id, bool confirmed,
                                             const Profile& profile, Sessions& sessions);

}  // namespace vorn
