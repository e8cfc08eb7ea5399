// ProxyError: every way a connection through a proxy can fail, from reaching
// the proxy to its answer to the tunnel request.
//
// The session shows the text; it reconnects after some failures and not after
// others (a refused login or a refusal the proxy means for good would only
// fail again), which permanent() tells.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

namespace vorn {

struct ProxyError {
    enum class Kind {
        Unreachable,       // the TCP connection to the proxy failed or took too long
        LoginRequired,     // the proxy wants a login that vorn has not got
        LoginRejected,     // the proxy refused the login
        LoginUnsupported,  // the proxy takes no username and password
        Refused,           // the proxy could not or would not open the tunnel
        HostTooLong,       // the server's name does not fit a SOCKS5 request
        InvalidReply,      // the proxy closed the stream or answered nonsense
        TimedOut,          // the handshake did not finish in time
    };

    Kind kind = Kind::InvalidReply;
    std::string address;  // Unreachable: the proxy's address and port
    bool tor = false;     // Unreachable: the proxy is Tor
    std::string reason;   // Refused
    bool final = false;   // Refused: retrying will not help
    // Unreachable and InvalidReply: the I/O error behind the failure, when
    // there was one (none for an answer that made no sense), for the session
    // to tell what went wrong besides the sentence.
    boost::system::error_code cause;

    static ProxyError unreachable(std::string address, bool tor,
                                  boost::system::error_code cause = {});
    static ProxyError invalid_reply(boost::system::error_code cause = {});
    static ProxyError refused(std::string reason, bool final);
    static ProxyError of(Kind kind);

    // The sentence for the user.
    std::string text() const;
    // The variant's name, with the fields of Unreachable and Refused.
    std::string debug() const;
    // True when the session must not reconnect after this failure.
    bool permanent() const;

    friend bool operator==(const ProxyError&, const ProxyError&) = default;
};

}  // namespace vorn
