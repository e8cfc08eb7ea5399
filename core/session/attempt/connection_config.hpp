// ConnectionConfig: what one connection to a server is made of, built by the
// connect flow and copied into every session attempt, which keeps its copy
// unchanged; an edit of the saved server reaches a connection only at its
// next attempt. The general settings are shared rather than copied, so a
// change applies to running sessions at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/net/proxy_target.hpp"
#include "core/net/sasl_method.hpp"
#include "core/net/settings/client_certificate.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"
#include "core/profile/settings/settings_holder.hpp"
#include "core/profile/tasks/session_callbacks.hpp"
#include "core/session/session_limits.hpp"
#include "core/state/channel_list_cache.hpp"

namespace vorn {

struct ConnectionConfig {
    std::string host;
    std::uint16_t port = 0;  // 0 is refused
    bool tls = false;
    // A saved secure-transport policy is in force for the host: TLS is forced
    // and accepted certificate fingerprints do not count.
    bool sts_strict = false;
    std::string nickname;
    std::string username;  // may be empty
    std::string realname;  // may be empty
    std::vector<std::string> alt_nicknames;
    std::vector<DerCertificate> trusted_roots;
    std::vector<std::string> trusted_certificates;  // accepted fingerprints
    std::optional<ProxyTarget> proxy_target;
    std::optional<std::string> websocket_path;
    std::optional<std::string> netid;  // bouncer network to bind
    SettingsHandle general_settings = make_settings_holder();
    SaveStsPolicy save_sts_policy;               // may be empty
    HistoryCatchUpPoint history_catch_up_point;  // may be empty
    SessionLimits limits;
    // What the channel list's refresh and stall rules measure time with;
    // the steady clock when empty. Tests move it on instead of waiting.
    MonotonicClock channel_list_clock;
};

// The SASL choice of a session. EXTERNAL signs in with the client
// certificate, which the TLS handshake presents.
struct SaslChoice {
    SaslMethod method = NoSasl{};
    CertifiedKeyPtr client_certificate{};  // EXTERNAL only

    static SaslChoice none() { return {}; }
    static SaslChoice plain(std::string username, SecretBuffer password) {
        return {SaslPlain{std::move(username), std::move(password)}, {}};
    }
    static SaslChoice external(CertifiedKeyPtr certificate) {
        return {SaslExternal{}, std::move(certificate)};
    }
};

}  // namespace vorn
