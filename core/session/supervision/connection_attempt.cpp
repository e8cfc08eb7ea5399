/*
 * Builds one session from the stored parameters without changing them, so the same parameters can
 * serve the next attempt. It adjusts a copy of the configuration to the host's saved policy,
 * starts the session with cloned secrets, and then fills the ignore list. A profile or policy
 * error ends the attempt before a session exists, while a failure to read the ignore list does
 * not.
 */
#include "core/session/supervision/connection_attempt.hpp"

#include <chrono>

#include "core/profile/servers/ignore_list.hpp"
#include "core/profile/servers/ignores.hpp"
#include "core/profile/servers/sts_policies.hpp"

namespace vorn {

// The password needs an explicit clone, while the other fields are plain copies. A method that is
// neither plain nor external leaves the copy's method at its default.
SaslChoice clone_sasl(const SaslChoice& sasl) {
    SaslChoice copy;
    copy.client_certificate = sasl.client_certificate;
    if (const auto* plain = std::get_if<SaslPlain>(&sasl.method)) {
        copy.method = SaslPlain{plain->username, plain->password.clone()};
    } else if (std::holds_alternative<SaslExternal>(sasl.method)) {
        copy.method = SaslExternal{};
    }
    return copy;
}

Result<StartedSession, std::string> start_connection_attempt(Runtime& runtime, Strand strand,
                                                             const ConnectionParams& params) {
    ConnectionConfig config = params.config;
    {
        // The guard ends with this block, so the lock is free again before start_session runs and
        // before the ignore list is read.
        auto guard = params.profile_db->try_lock();
        // A profile still waiting for its upgrade cannot answer either.
        if (!guard || !guard.value()->has_value()) {
            return fail(std::string(kLocalProfileUnavailable));
        }
        const auto now_ms = sts_time_ms(std::chrono::system_clock::now());
        auto policy = lookup_sts_policy(**guard.value(), config.host, now_ms);
        if (!policy) {
            return fail(policy.error().display_text());
        }
        // The lookup can succeed without finding a policy; the configuration then stays as saved.
        if (const auto port = policy.value()) {
            config.tls = true;
            config.sts_strict = true;
            // A WebSocket connection keeps its own port, but TLS and the strict flag apply to it
            // as well.
            if (!config.websocket_path) {
                config.port = *port;
            }
        }
    }
    std::optional<SecretBuffer> password;
    if (params.server_password) {
        password = params.server_password->clone();
    }
    auto started = start_session(runtime, std::move(strand), std::move(config), std::move(password),
                                 clone_sasl(params.sasl));
    if (!started) {
        return started;
    }
    // Without the list the session still runs, only unfiltered.
    auto entries = with_open_store(*params.profile_db, [&](ProfileStore& store) {
        return list_ignore_entries(store, params.server_id);
    });
    // Two layers are checked: whether the store could be used, and whether the listing itself
    // succeeded. The list is replaced only when both did.
    if (entries && *entries) {
        replace_ignore_list(*started->handle.ignore_list, std::move(entries->value()));
    }
    return started;
}

}  // namespace vorn
