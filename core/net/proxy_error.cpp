// ProxyError texts and the reconnect rule (see proxy_error.hpp).
#include "core/net/proxy_error.hpp"

#include <utility>

namespace vorn {

// Builds proxy failures as plain values and turns them into a sentence for the user, a diagnostic
// form and a yes or no on permanence. The named factories start from of(), which sets only the
// kind, and add the fields that belong to it. text(), debug() and permanent() switch on that kind
// and read a field only where its factory fills it. The cause appears in neither string, so
// callers must read it from the error itself.
ProxyError ProxyError::unreachable(std::string address, bool tor, boost::system::error_code cause) {
    ProxyError error = of(Kind::Unreachable);
    error.address = std::move(address);
    error.tor = tor;
    error.cause = cause;
    return error;
}

ProxyError ProxyError::invalid_reply(boost::system::error_code cause) {
    ProxyError error = of(Kind::InvalidReply);
    error.cause = cause;
    return error;
}

// The caller decides whether a refusal is lasting; permanent() hands that flag back unchanged. The
// word final is special to C++ only in certain declarations, so it can name a variable here.
ProxyError ProxyError::refused(std::string reason, bool final) {
    ProxyError error = of(Kind::Refused);
    error.reason = std::move(reason);
    error.final = final;
    return error;
}

ProxyError ProxyError::of(Kind kind) {
    ProxyError error;
    error.kind = kind;
    return error;
}

std::string ProxyError::text() const {
    switch (kind) {
        case Kind::Unreachable:
            return tor ? "Could not reach Tor at " + address + ". Start Tor and try again."
                       : "Could not reach the proxy at " + address + ".";
        case Kind::LoginRequired:
            return "The proxy requires a username and password.";
        case Kind::LoginRejected:
            return "The proxy rejected the username or password.";
        case Kind::LoginUnsupported:
            return "The proxy does not accept a username and password.";
        case Kind::Refused:
            // The full stop is added here, so the reason should come without one: "host
            // unreachable" ends the sentence as "the server: host unreachable."
            return "The proxy could not reach the server: " + reason + ".";
        case Kind::HostTooLong:
            return "The server's host name is too long for a SOCKS5 proxy.";
        case Kind::InvalidReply:
            return "The proxy closed the connection or sent an invalid reply.";
        // Leaves the switch for the return below it, so every path yields a string.
        case Kind::TimedOut:
            break;
    }
    return "The proxy did not answer in time.";
}

std::string ProxyError::debug() const {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    switch (kind) {
        case Kind::Unreachable:
            return "Unreachable { address: \"" + address + "\", tor: " + flag(tor) + " }";
        case Kind::LoginRequired:
            return "LoginRequired";
        case Kind::LoginRejected:
            return "LoginRejected";
        case Kind::LoginUnsupported:
            return "LoginUnsupported";
        case Kind::Refused:
            return "Refused { reason: \"" + reason + "\", final: " + flag(final) + " }";
        case Kind::HostTooLong:
            return "HostTooLong";
        case Kind::InvalidReply:
            return "InvalidReply";
        case Kind::TimedOut:
            break;
    }
    return "TimedOut";
}

bool ProxyError::permanent() const {
    switch (kind) {
        case Kind::LoginRequired:
        case Kind::LoginRejected:
        case Kind::LoginUnsupported:
        case Kind::HostTooLong:
            return true;
        case Kind::Refused:
            return final;
        case Kind::Unreachable:
        case Kind::InvalidReply:
        // These failures, like an unreachable proxy, may pass without any change to the settings.
        case Kind::TimedOut:
            break;
    }
    return false;
}

}  // namespace vorn
