/*
 * Takes a configuration through connecting, registering and state set-up, then hands the session
 * to run_main_loop. Each pass of the loop in run_session opens a transport for the current Route,
 * starts a line reader on it and registers. A demand for TLS rewrites the Route and repeats the
 * pass. The RegistrationContext of the last pass carries what the server announced into
 * save_announced_policy and set_up_state. Timers are set last, just before the main loop begins.
 */
#include "core/session/attempt/session_run_up.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "core/irc/server_values.hpp"
#include "core/net/asio_byte_stream.hpp"
#include "core/net/capabilities.hpp"
#include "core/net/proxy_handshake.hpp"
#include "core/net/registration.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/tls_client.hpp"
#include "core/net/websocket_transport.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/timeout.hpp"
#include "core/session/attempt/session_loop.hpp"
#include "core/session/lines/welcome_lines.hpp"
#include "core/session/running/session_output.hpp"
#include "core/state/system_lines.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

template <class T>
using Attempt = Result<T, SessionError>;

// Where the run-up currently connects, and how.
struct Route {
    std::uint16_t port = 0;
    bool use_tls = false;
    // Passed to both the TLS handshake and the certificate check. It is set by sts_strict or by
    // following an upgrade.
    bool strict = false;
};

struct OpenTransport {
    std::shared_ptr<ByteStream> stream;
    // True only for TLS whose certificate was accepted without a pin. It decides whether an
    // announced policy may be stored.
    bool verified_secure = false;
};

asio::awaitable<Attempt<tcp::socket>> open_tcp(const ConnectionConfig& config, const Route& route) {
    const auto executor = co_await asio::this_coro::executor;
    // With a proxy configured, the proxy is given the server's host and port. Its failure ends the
    // attempt, with no fallback to a direct connection.
    if (config.proxy_target) {
        ProxyLimits limits{config.limits.connect, config.limits.proxy_handshake};
        auto tunnel = co_await connect_through_proxy(executor, *config.proxy_target, config.host,
                                                     route.port, limits);
        if (!tunnel) {
            co_return fail(SessionError(std::move(tunnel).error()));
        }
        co_return std::move(tunnel).value();
    }
    tcp::socket socket(executor);
    // The direct path takes an absolute deadline, whereas the proxy path gets separate limits for
    // connecting and for its handshake.
    auto connected = co_await connect_tcp(socket, config.host, route.port,
                                          SteadyClock::now() + config.limits.connect);
    if (!connected) {
        co_return fail(session_error_from(connected.error()));
    }
    co_return std::move(socket);
}

// Stream is either the plain socket or the TLS stream. Both branches return the same ByteStream
// pointer, so the callers need not know which layers lie beneath.
template <class Stream>
asio::awaitable<Attempt<std::shared_ptr<ByteStream>>> over_websocket_or_not(
    const ConnectionConfig& config, const Route& route, Stream stream) {
    if (!config.websocket_path) {
        co_return std::shared_ptr<ByteStream>(make_byte_stream(std::move(stream)));
    }
    WebSocketLimits limits;
    limits.handshake = config.limits.websocket_handshake;
    auto connected = co_await connect_websocket(std::move(stream), config.host, route.port,
                                                *config.websocket_path, limits);
    if (!connected) {
        co_return fail(session_error_from(connected.error()));
    }
    co_return std::shared_ptr<ByteStream>(std::move(connected).value());
}

// Builds the layers from the bottom up: TCP, then TLS if the route asks for it, then WebSocket if
// a path is set. Each layer takes ownership of the one below, and a failure at any step ends the
// attempt.
asio::awaitable<Attempt<OpenTransport>> open_transport(const ConnectionConfig& config,
                                                       const Route& route,
                                                       const CertifiedKeyPtr& client_certificate,
                                                       Sender<SessionEvent>& events,
                                                       asio::any_io_executor blocking_pool) {
    auto socket = co_await open_tcp(config, route);
    if (!socket) {
        co_return fail(std::move(socket).error());
    }
    if (!route.use_tls) {
        auto stream = co_await over_websocket_or_not(config, route, std::move(socket).value());
        if (!stream) {
            co_return fail(std::move(stream).error());
        }
        co_return OpenTransport{std::move(stream).value(), false};
    }
    TlsOptions options{config.host,
                       config.trusted_roots,
                       config.trusted_certificates,
                       route.strict,
                       config.proxy_target.has_value(),
                       client_certificate};
    TlsAttempt secured =
        co_await tls_connect(std::move(socket).value(), std::move(options),
                             std::move(blocking_pool), config.limits.tls_handshake);
    // Emitted before the certificate and stream are checked, so the notice goes out even when this
    // attempt then fails.
    if (secured.report.client_certificate_tls12()) {
        SessionEvent tls12{ClientCertificateTls12Event{}};
        if (auto sent = co_await emit_event(events, std::move(tls12)); !sent) {
            co_return fail(std::move(sent).error());
        }
    }
    // Must come before the test of secured.stream. Otherwise a refused certificate would surface
    // as a general TLS error, and the event with its fingerprint and reason would never be sent.
    if (auto rejection = certificate_rejection(secured.report, route.strict)) {
        if (std::holds_alternative<StrictCertificateRejected>(*rejection)) {
            co_return fail(SessionError(StrictCertificateRejected{}));
        }
        // Reads report.rejected without a test, so certificate_rejection must return a non-strict
        // rejection only when that field is set.
        SessionEvent untrusted{UntrustedCertificateEvent{secured.report.rejected->fingerprint,
                                                         secured.report.rejected->reason}};
        if (auto sent = co_await emit_event(events, std::move(untrusted)); !sent) {
            co_return fail(std::move(sent).error());
        }
        co_return fail(SessionError(CertificateRejected{}));
    }
    if (!secured.stream) {
        co_return fail(session_error_from(secured.stream.error()));
    }
    // A certificate accepted through a pin still gives an encrypted stream but doesn't count as
    // verified, so no policy is stored from it.
    const bool verified = !secured.report.pinned;
    auto stream = co_await over_websocket_or_not(config, route, std::move(secured.stream).value());
    if (!stream) {
        co_return fail(std::move(stream).error());
    }
    co_return OpenTransport{std::move(stream).value(), verified};
}

// Builds a fresh context for each pass, so nothing a server said on a plain connection survives
// into the secure one.
RegistrationContext registration_context(const ConnectionConfig& config, const Route& route) {
    RegistrationContext context;
    context.nickname = config.nickname;
    context.username = config.username;
    context.realname = config.realname;
    context.backup_nicknames.assign(config.alt_nicknames.begin(), config.alt_nicknames.end());
    context.netid = config.netid;
    // Set only for a direct IRC connection without TLS; with a WebSocket path it stays false
    // whether or not TLS is used.
    context.insecure = !route.use_tls && !config.websocket_path;
    return context;
}

// Stores a policy the server announced over a verified TLS connection (not
// over WebSocket), for this connection's own port.
asio::awaitable<Attempt<void>> save_announced_policy(const ConnectionConfig& config,
                                                     const RegistrationContext& context,
                                                     std::uint16_t port, bool verified_secure,
                                                     asio::any_io_executor blocking_pool,
                                                     PendingPolicySlot& pending) {
    // All four conditions must hold: a verified connection, no WebSocket, a callback to store
    // with, and an announced value. Missing any of them is a success with nothing stored.
    if (!verified_secure || config.websocket_path || !config.save_sts_policy || !context.sts) {
        co_return ok<SessionError>();
    }
    const auto duration = parse_sts_value(*context.sts).duration;
    if (!duration) {
        co_return ok<SessionError>();
    }
    const std::uint64_t seconds = *duration;
    // The lambda owns copies of the callback and the values because it runs on the blocking pool.
    // A std::exception is turned into text there, and that text ends the session as an
    // OtherSessionError.
    auto save = [callback = config.save_sts_policy, port, seconds]() -> std::optional<std::string> {
        try {
            callback(port, seconds);
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return std::nullopt;
    };
    if (auto failed = co_await run_blocking(blocking_pool, std::move(save))) {
        co_return fail(SessionError(OtherSessionError{std::move(*failed)}));
    }
    // A duration of 0 still reaches the callback, since in STS it withdraws a policy, but it
    // leaves no pending entry to be stored again. try_lock avoids waiting, so the entry is skipped
    // if the lock isn't obtained.
    if (seconds != 0) {
        if (auto slot = pending.try_lock()) {
            **slot = PendingPolicy{port, seconds};
        }
    }
    co_return ok<SessionError>();
}

void set_up_state(SessionContext& session, const ConnectionConfig& config,
                  RegistrationContext& context) {
    // The capabilities are moved out of the context, so the checks below must read them through
    // the session.
    session.capabilities = std::move(context.capabilities);
    const auto& caps = session.capabilities;
    session.echo_message = acknowledged(caps, "echo-message");
    session.away_notify = acknowledged(caps, "away-notify");
    session.extended_join = acknowledged(caps, "extended-join");
    // Limits are set only when both capabilities are acknowledged and max-bytes parses. With
    // max-bytes=4096 and no max-lines, the limits are 4096 bytes and the largest 64-bit line
    // count, in effect no line limit.
    if (acknowledged(caps, "draft/multiline") && acknowledged(caps, "batch") && context.multiline) {
        if (auto bytes = parse_cap_number(*context.multiline, "max-bytes")) {
            session.multiline_limits =
                MultilineLimits{*bytes, parse_cap_number(*context.multiline, "max-lines")
                                            .value_or(std::numeric_limits<std::uint64_t>::max())};
        }
    }
    // History lookup needs all four capabilities; if one is missing, history_lookup keeps its
    // earlier value.
    if (acknowledged(caps, "batch") && acknowledged(caps, "draft/chathistory") &&
        acknowledged(caps, "server-time") && acknowledged(caps, "message-tags")) {
        session.history_lookup = config.history_catch_up_point;
    }
    // Control of the bouncer's networks is kept only when the connection isn't tied to one
    // network. A netid ties it, and so does a network named in the username.
    session.bouncer_control = acknowledged(caps, kBouncerNetworksCapability) && !config.netid;
    if (session.bouncer_control) {
        session.bound_network = bound_network_of(config.username);
        if (session.bound_network) {
            session.bouncer_control = false;
        }
    }
    session.nickname = config.nickname;
    session.alt_nicknames = std::move(context.backup_nicknames);
}

}  // namespace

std::string sts_upgrade_text(std::uint16_t port) {
    return "The server requires a secure connection. Reconnecting securely on port " +
           std::to_string(port) + ".";
}

// Takes the text after the first slash, up to the next '@'. "user/home@laptop" gives "home" and
// "user/a/b" gives "a/b", while "user" and "user/@laptop" give nothing.
std::optional<std::string> bound_network_of(std::string_view username) {
    const auto slash = username.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view network = username.substr(slash + 1);
    network = network.substr(0, network.find('@'));
    if (network.empty()) {
        return std::nullopt;
    }
    return std::string(network);
}

asio::awaitable<Result<void, SessionError>> run_session(ConnectionConfig config,
                                                        std::optional<SecretBuffer> server_password,
                                                        SaslChoice sasl, SessionLinks links,
                                                        asio::any_io_executor blocking_pool,
                                                        PendingPolicySlot& pending) {
    // A strict policy forces TLS even when config.tls is false.
    Route route{config.port, config.tls || config.sts_strict, config.sts_strict};
    // Read before sasl.method is exchanged away below. Only EXTERNAL presents a client
    // certificate, and every pass reuses this copy.
    const CertifiedKeyPtr client_certificate =
        std::holds_alternative<SaslExternal>(sasl.method) ? sasl.client_certificate : nullptr;
    Sender<SessionEvent>& events = *links.events;

    SessionContext session(std::move(links), config.limits);
    session.blocking_pool = blocking_pool;
    RegistrationContext context;
    std::optional<std::vector<std::string>> welcome;
    bool verified_secure = false;
    // Runs at most twice. Only a plain route can be upgraded, and the upgrade turns TLS on, so a
    // second demand ends the session with an error.
    for (;;) {
        auto opened =
            co_await open_transport(config, route, client_certificate, events, blocking_pool);
        if (!opened) {
            co_return fail(std::move(opened).error());
        }
        verified_secure = opened->verified_secure;
        std::shared_ptr<ByteStream> stream = std::move(opened->stream);
        LineReceiver lines = start_line_reader(stream);
        session.transport = SessionTransport(std::move(stream), std::move(lines));
        context = registration_context(config, route);

        // The secrets are moved into the first registration, so a second pass would send none.
        // That loses nothing after check_session_config: it refuses a password, PLAIN or EXTERNAL
        // without TLS, and only a connection begun without TLS reaches a second pass.
        auto registering =
            perform_registration(std::exchange(server_password, std::nullopt),
                                 std::exchange(sasl.method, SaslMethod(NoSasl{})),
                                 session.transport.lines(), session.transport.writer(), context);
        // The result has two layers. The outer one fails when time runs out, the inner one when
        // registration itself fails.
        auto registered = co_await timeout(config.limits.registration, std::move(registering));
        if (!registered) {
            co_return fail(session_error_from(registered.error()));
        }
        if (*registered) {
            welcome = std::move(registered->value().welcome);
            break;
        }
        auto failure = std::move(*registered).error();
        const auto* upgrade = std::get_if<StsUpgrade>(&failure);
        if (!upgrade || route.use_tls) {
            co_return fail(session_error_from(std::move(failure)));
        }
        // The new route takes the port the server named and is strict from here on.
        route = Route{upgrade->port, true, true};
        // The plain connection is closed before the notice is emitted and the next pass connects.
        session.transport.close();
        SessionEvent upgrading = system_message_event("*", sts_upgrade_text(route.port));
        auto told = co_await emit_event(events, std::move(upgrading));
        if (!told) {
            co_return fail(std::move(told).error());
        }
    }

    auto saved = co_await save_announced_policy(config, context, route.port, verified_secure,
                                                blocking_pool, pending);
    if (!saved) {
        co_return saved;
    }
    set_up_state(session, config, context);
    // Without a welcome here, run_main_loop waits for it under its own deadline.
    if (welcome) {
        auto announced = co_await run_welcome_sequence(session, *welcome);
        if (!announced) {
            co_return announced;
        }
    }
    // Taken after the welcome sequence, so time spent there doesn't shorten the first intervals.
    // The first paced line may go at once, while the ping and the WHO refresh wait a full period.
    const auto now = SteadyClock::now();
    session.ping.deadline = now + config.limits.ping_after;
    session.paced.next_send = now;
    session.paced.next_who_refresh = now + config.limits.who_refresh;
    co_return co_await run_main_loop(session);
}

}  // namespace vorn
