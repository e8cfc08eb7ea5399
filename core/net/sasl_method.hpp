// SaslMethod: the SASL choice of one connection, made when the user connects
// and carried unchanged into every attempt. The client certificate of
// EXTERNAL goes to the TLS setup, so the choice itself is all registration
// needs of it; the PLAIN password is a secret and wipes itself.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/base/secret_buffer.hpp"

namespace vorn {

struct NoSasl {};
struct SaslExternal {};
struct SaslPlain {
    std::string username;
    SecretBuffer password;
};

using SaslMethod = std::variant<NoSasl, SaslExternal, SaslPlain>;

// The mechanism's name: "PLAIN", "EXTERNAL", or empty without SASL.
inline std::string_view sasl_mechanism_name(const SaslMethod& sasl) {
    if (std::holds_alternative<SaslPlain>(sasl)) {
        return "PLAIN";
    }
    if (std::holds_alternative<SaslExternal>(sasl)) {
        return "EXTERNAL";
    }
    return {};
}

}  // namespace vorn
