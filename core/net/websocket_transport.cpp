// The WebSocket handshake and the writer and reader tasks (see
// websocket_transport.hpp). This is the only translation unit that compiles
// the WebSocket client, for both stream kinds.
#include "core/net/websocket_transport.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <optional>

#include "core/net/memory_pipe.hpp"
#include "core/net/websocket_lines.hpp"
#include "core/runtime/spawn.hpp"
#include "core/runtime/timeout.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

// The upgraded connection, shared by the writer and the reader; the reader's
// side of the pipe sits here so the writer can cut it off.
template <class Next>
struct WebSocketLink {
    explicit WebSocketLink(Next next) : ws(std::move(next)) {}

    websocket::stream<Next> ws;
    std::optional<PipeWriteSide> to_session;
};

template <class Next>
using LinkPtr = std::shared_ptr<WebSocketLink<Next>>;

// The writer's buffered view of the pipe: whole lines, in order.
class LineSource {
public:
    explicit LineSource(PipeReadSide pipe) : m_pipe(std::move(pipe)) {}

    // Up to and including the next LF; at the end of the pipe whatever is
    // left, then nothing. A read error gives nothing at once.
    asio::awaitable<std::optional<std::string>> next_line() {
        for (;;) {
            if (const auto lf = m_pending.find('\n', m_start); lf != std::string::npos) {
                std::string line = m_pending.substr(m_start, lf + 1 - m_start);
                m_start = lf + 1;
                co_return line;
            }
            m_pending.erase(0, m_start);
            m_start = 0;
            const auto outcome = co_await m_pipe.read_some(asio::buffer(m_chunk));
            if (outcome.error) {
                if (outcome.error != asio::error::eof || m_pending.empty()) {
                    co_return std::nullopt;
                }
                co_return std::exchange(m_pending, std::string());
            }
            m_pending.append(m_chunk.data(), outcome.size);
        }
    }

    // Refuses the session's further writes with `cause`.
    void close(const error_code& cause) { m_pipe.close(cause); }

private:
    PipeReadSide m_pipe;
    std::string m_pending;
    std::size_t m_start = 0;
    std::array<char, 4096> m_chunk{};
};

template <class Next>
asio::awaitable<error_code> handshake(websocket::stream<Next>& ws,
                                      websocket::response_type& response,
                                      const std::string& authority, const std::string& target) {
    auto [error] = co_await ws.async_handshake(response, authority, target,
                                               asio::as_tuple(asio::use_awaitable));
    // A handshake cut short by the time limit answers operation_aborted,
    // which must not pass for the client's own failure.
    co_await throw_if_cancelled();
    co_return error;
}

template <class Next>
asio::awaitable<error_code> send_message(websocket::stream<Next>& ws, const std::string& message) {
    auto [error, size] =
        co_await ws.async_write(asio::buffer(message), asio::as_tuple(asio::use_awaitable));
    (void)size;
    co_return error;
}

template <class Next>
asio::awaitable<error_code> close_connection(websocket::stream<Next>& ws) {
    auto [error] =
        co_await ws.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    co_return error;
}

// A close frame, or the server ending the stream, ends it as a TCP server
// would; any other failure travels on to the session as the read's error.
error_code ending_for_session(const error_code& error) {
    if (error == websocket::error::closed || error == asio::error::eof) {
        return asio::error::eof;
    }
    return error;
}

template <class Next>
asio::awaitable<void> websocket_reader_task(LinkPtr<Next> link) {
    beast::flat_buffer buffer;
    std::string bytes;
    for (;;) {
        // Control frames are answered inside the client; only messages return.
        auto [error, size] =
            co_await link->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted) {
            // Only the writer cuts a read short (a send it gave up on, or its
            // close), and it tells the session why itself.
            co_return;
        }
        if (error) {
            link->to_session->shutdown(ending_for_session(error));
            co_return;
        }
        const auto data = buffer.cdata();
        bytes.clear();
        append_message_as_lines(bytes,
                                std::string_view(static_cast<const char*>(data.data()), size));
        buffer.consume(buffer.size());
        if (co_await link->to_session->write_all(asio::buffer(bytes))) {
            co_return;  // the session's end is gone, or the writer cut this task off
        }
    }
}

template <class Next>
asio::awaitable<void> websocket_writer_task(LinkPtr<Next> link, PipeReadSide from_session,
                                            WebSocketMode mode, WebSocketLimits limits) {
    spawn(co_await asio::this_coro::executor, websocket_reader_task(link));
    LineSource lines(std::move(from_session));
    error_code failure;
    while (auto line = co_await lines.next_line()) {
        const std::string message = message_for_line(*line, mode);
        const auto sent = co_await timeout(limits.send, send_message(link->ws, message));
        if (!sent || *sent) {
            // A send cut short by the limit may still finish, as aborted.
            const bool late = !sent || *sent == asio::error::operation_aborted;
            failure = late ? make_error_code(asio::error::timed_out) : *sent;
            break;
        }
    }
    // The reader stops handing anything to the session, which then reads,
    // after what is already in the pipe, the end of the stream or why the
    // sending failed; its later writes fail with the same cause.
    if (failure) {
        link->to_session->shutdown(failure);
        lines.close(failure);
    } else {
        link->to_session->shutdown();
    }
    (void)co_await timeout(limits.close, close_connection(link->ws));
    error_code ignored;
    beast::get_lowest_layer(link->ws).close(ignored);
}

std::optional<std::string_view> chosen_subprotocol(const websocket::response_type& response) {
    const auto found = response.find(http::field::sec_websocket_protocol);
    if (found == response.end()) {
        return std::nullopt;
    }
    const auto value = found->value();
    return std::string_view(value.data(), value.size());
}

template <class Next>
asio::awaitable<WebSocketResult> connect_over(Next next, std::string host, std::uint16_t port,
                                              std::string path, bool tls, WebSocketLimits limits) {
    const std::string authority = websocket_authority(host, port);
    const std::string target = websocket_request_target(path);
    const std::string url = std::string(tls ? "wss://" : "ws://") + authority + target;
    if (auto usable = check_websocket_url(url, authority, target); !usable) {
        co_return fail(WebSocketFailure(usable.error()));
    }
    auto link = std::make_shared<WebSocketLink<Next>>(std::move(next));
    link->ws.read_message_max(kMaxWebSocketMessageBytes);
    // Servers that also serve browsers refuse a handshake without an Origin
    // (InspIRCd answers 400); vorn names the server's own origin.
    const std::string origin = websocket_origin(authority, tls);
    link->ws.set_option(
        websocket::stream_base::decorator([origin](websocket::request_type& request) {
            request.set(http::field::sec_websocket_protocol, kIrcSubprotocolOffer);
            request.set(http::field::origin, origin);
        }));
    websocket::response_type response;
    const auto shaken =
        co_await timeout(limits.handshake, handshake(link->ws, response, authority, target));
    if (!shaken) {
        co_return fail(WebSocketFailure(make_error_code(asio::error::timed_out)));
    }
    if (const error_code error = *shaken) {
        if (error == websocket::error::upgrade_declined) {
            const auto status = static_cast<std::uint16_t>(response.result_int());
            co_return fail(WebSocketFailure(WebSocketError::refused(status)));
        }
        co_return fail(WebSocketFailure(error));
    }
    const auto mode = websocket_mode(chosen_subprotocol(response));
    if (!mode) {
        co_return fail(WebSocketFailure(WebSocketError::no_subprotocol()));
    }
    link->ws.binary(*mode == WebSocketMode::Binary);

    MemoryPipe pipe = make_memory_pipe(co_await asio::this_coro::executor);
    auto [from_session, to_session] = std::move(*pipe.far_end).split();
    link->to_session.emplace(std::move(to_session));
    auto strand = asio::make_strand(link->ws.get_executor());
    spawn(strand, websocket_writer_task(std::move(link), std::move(from_session), *mode, limits));
    co_return ByteStreamPtr(std::move(pipe.near_end));
}

}  // namespace

asio::awaitable<WebSocketResult> connect_websocket(asio::ip::tcp::socket stream, std::string host,
                                                   std::uint16_t port, std::string path,
                                                   WebSocketLimits limits) {
    return connect_over(std::move(stream), std::move(host), port, std::move(path), false, limits);
}

asio::awaitable<WebSocketResult> connect_websocket(asio::ssl::stream<asio::ip::tcp::socket> stream,
                                                   std::string host, std::uint16_t port,
                                                   std::string path, WebSocketLimits limits) {
    return connect_over(std::move(stream), std::move(host), port, std::move(path), true, limits);
}

}  // namespace vorn
