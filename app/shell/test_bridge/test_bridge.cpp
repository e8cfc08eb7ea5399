// The one translation unit that includes Asio and Beast for the test bridge;
// everything else it needs lives in plain files beside it.
#include "app/shell/test_bridge/test_bridge.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/assets/asset_request.hpp"
#include "app/shell/test_bridge/request_guard.hpp"
#include "app/shell/test_bridge/shell_fakes.hpp"
#include "core/json/writer.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The page's policy with its connections allowed to its own origin, where
// the bridge answers, instead of the window's command scheme.
constexpr std::string_view kBridgePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'";

constexpr std::string_view kTokenHeader = "X-Vorn-Token";
constexpr std::string_view kCommandPrefix = "/api/command/";
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;
// A browser opens six connections to one host, a test a few browsers; the
// bound keeps a flood of connections below the process's descriptor limit.
constexpr std::size_t kConnectionLimit = 128;
// A failed accept (out of descriptors, most often) fails again until
// something is freed, and a full bridge stays full until a connection ends;
// retrying at once would spin a processor.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

// A command call waiting for its reply, which may come from any thread.
class PendingCall {
public:
    virtual ~PendingCall() = default;
    // Drops the waiting request without an answer; on the bridge's thread.
    virtual void abandon() = 0;
};

// The calls still waiting. Once the bridge stops, replies are dropped: the
// requests they belong to end with the bridge, on its own thread, while its
// event loop still exists.
class PendingCalls {
public:
    explicit PendingCalls(asio::any_io_executor executor) : m_executor(std::move(executor)) {}

    void add(const std::shared_ptr<PendingCall>& call) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_calls, [](const auto& weak) { return weak.expired(); });
        m_calls.push_back(call);
    }

    // Runs `resume` on the bridge's thread, unless the bridge has stopped.
    template <class Handler>
    void post(Handler&& resume) {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            asio::post(m_executor, std::forward<Handler>(resume));
        }
    }

    void close() {
        std::vector<std::shared_ptr<PendingCall>> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            for (const auto& weak : m_calls) {
                if (auto call = weak.lock()) {
                    waiting.push_back(std::move(call));
                }
            }
            m_calls.clear();
        }
        for (const auto& call : waiting) {
            call->abandon();
        }
    }

private:
    std::mutex m_mutex;
    asio::any_io_executor m_executor;
    std::vector<std::weak_ptr<PendingCall>> m_calls;
    bool m_closed = false;
};

// One open event stream of the page.
struct EventStream {
    explicit EventStream(const asio::any_io_executor& executor) : wake(executor) {
        wake.expires_at(asio::steady_timer::time_point::max());
    }
    std::deque<std::string> queue;
    asio::steady_timer wake;
};

struct Bridge {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::string token;
    std::chrono::milliseconds idle_limit{};
    std::chrono::milliseconds untrusted_limit{};
    // Shared with each connection's coroutine, whose frame may outlive the
    // rest of the bridge when the event loop is torn down.
    std::shared_ptr<std::size_t> open_connections = std::make_shared<std::size_t>(0);
    CommandHandler handler;
    ShellFakes fakes;
    std::vector<std::weak_ptr<EventStream>> streams;
    std::shared_ptr<PendingCalls> pending = std::make_shared<PendingCalls>(io.get_executor());
    int exit_status = 0;

    // Hands a shell event to every open stream when the page listens for it;
    // how many streams took it.
    int raise(std::string_view event) {
        if (!fakes.listening(event)) {
            return 0;
        }
        std::string data = "data: {\"event\":";
        json::append_string_literal(data, event);
        data += ",\"payload\":null}\n\n";
        int delivered = 0;
        std::erase_if(streams, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : streams) {
            if (auto stream = weak.lock()) {
                stream->queue.push_back(data);
                stream->wake.cancel();
                ++delivered;
            }
        }
        return delivered;
    }
};

std::string json_string(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

// g++ 12 warns falsely (-Wrestrict) when optimising: `command` is the
// caller's text and cannot overlap this fresh copy, and the overlap the
// warning reports runs to 2^63 bytes. A known fault of g++ 12's libstdc++
// inlining, quiet here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string not_found_sentence(std::string_view command) {
    std::string sentence(kCommandNotFound);
    sentence.replace(sentence.find("{}"), 2, command);
    return sentence;
}
#pragma GCC diagnostic pop

Response make_response(const Request& request, http::status status, std::string body,
                       std::string_view content_type) {
    Response response{status, request.version()};
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    if (!content_type.empty()) {
        response.set(http::field::content_type, content_type);
    }
    response.body() = std::move(body);
    return response;
}

Response refuse(const Request& request, http::status status) {
    return make_response(request, status, {}, {});
}

// Every refusal is made by refuse(): an error status with nothing in the
// body. A command's failure and the page reader's own error carry a text.
bool is_refusal(const Response& response) {
    return response.result_int() >= 400 && response.body().empty();
}

std::optional<std::string_view> header(const Request& request, std::string_view name) {
    auto it = request.find(name);
    if (it == request.end()) {
        return std::nullopt;
    }
    return std::string_view(it->value().data(), it->value().size());
}

// The token from the header or the address.
bool has_token(const Bridge& bridge, const Request& request, const RequestTarget& target) {
    if (auto given = header(request, kTokenHeader)) {
        return token_matches(*given, bridge.token);
    }
    if (auto given = query_parameter(target.query, "token")) {
        return token_matches(*given, bridge.token);
    }
    return false;
}

// Keeps the completion of one command call until its reply comes and
// resumes the request on the bridge's thread.
template <class Completion>
class PendingReply final : public PendingCall {
public:
    PendingReply(Completion completion, std::shared_ptr<PendingCalls> calls)
        : m_completion(std::move(completion)), m_calls(std::move(calls)) {}

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() override {
        // Dropped unanswered: the request ends on the bridge's thread and its
        // connection closes.
        if (auto completion = take()) {
            m_calls->post([completion = std::move(*completion)]() mutable {});
        }
    }

    void complete(CommandOutcome outcome) {
        if (auto completion = take()) {
            m_calls->post(
                [completion = std::move(*completion), outcome = std::move(outcome)]() mutable {
                    std::move(completion)(std::move(outcome));
                });
        }
    }

    void abandon() override { take(); }

private:
    std::optional<Completion> take() {
        std::optional<Completion> completion;
        std::lock_guard lock(m_mutex);
        if (m_completion) {
            completion.emplace(std::move(*m_completion));
            m_completion.reset();
        }
        return completion;
    }

    std::mutex m_mutex;
    std::optional<Completion> m_completion;
    std::shared_ptr<PendingCalls> m_calls;
};

asio::awaitable<CommandOutcome> invoke_command(Bridge& bridge, std::string name, std::string body) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(CommandOutcome)>(
        [&bridge, &name, &body](auto completion) {
            using Completion = decltype(completion);
            auto pending =
                std::make_shared<PendingReply<Completion>>(std::move(completion), bridge.pending);
            bridge.pending->add(pending);
            CommandInvocation invocation{name, std::move(body),
                                         CommandReply([pending](CommandOutcome outcome) {
                                             pending->complete(std::move(outcome));
                                         })};
            if (!bridge.handler || !bridge.handler(invocation)) {
                pending->complete(fail(not_found_sentence(name)));
            }
        },
        asio::use_awaitable);
}

Response command_response(const Request& request, const CommandOutcome& outcome, bool not_found) {
    if (outcome) {
        return make_response(request, http::status::ok, *outcome, "application/json");
    }
    return make_response(request, not_found ? http::status::not_found : http::status::bad_request,
                         json_string(outcome.error()), "application/json");
}

asio::awaitable<Response> answer_command(Bridge& bridge, const Request& request,
                                         std::string_view encoded_name) {
    if (request.method() != http::verb::post) {
        co_return refuse(request, http::status::method_not_allowed);
    }
    std::string_view type = header(request, "Content-Type").value_or("");
    if (type.substr(0, type.find(';')) != "application/json") {
        co_return refuse(request, http::status::unsupported_media_type);
    }
    std::optional<std::string> name = percent_decode(encoded_name);
    if (!name || name->empty()) {
        co_return refuse(request, http::status::not_found);
    }
    if (ShellFakes::is_shell_command(*name)) {
        CommandOutcome outcome{std::string("null")};
        bool known = bridge.fakes.call(*name, request.body(), outcome);
        if (!known) {
            outcome = fail(not_found_sentence(*name));
        }
        if (bridge.fakes.take_close_request()) {
            bridge.raise("close-requested");
        }
        co_return command_response(request, outcome, !known);
    }
    const std::string sentence = not_found_sentence(*name);
    CommandOutcome outcome = co_await invoke_command(bridge, *name, request.body());
    co_return command_response(request, outcome, !outcome && outcome.error() == sentence);
}

Response answer_test_endpoint(Bridge& bridge, const Request& request, std::string_view what) {
    if (what == "calls" && request.method() == http::verb::get) {
        return make_response(request, http::status::ok, bridge.fakes.calls_json(),
                             "application/json");
    }
    if ((what == "quit-requested" || what == "close-requested") &&
        request.method() == http::verb::post) {
        int delivered = bridge.raise(what);
        return make_response(request, http::status::ok,
                             "{\"delivered\":" + std::to_string(delivered) + "}",
                             "application/json");
    }
    return refuse(request, http::status::not_found);
}

// The page itself (the one answer with a policy) only with the token; its
// script, style and font files to anyone.
Response answer_asset(const Request& request, const RequestTarget& target, bool token_given) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return refuse(request,
                      token_given ? http::status::method_not_allowed : http::status::forbidden);
    }
    auto asset = answer_asset_request(embedded_interface_assets(), target.path, kBridgePolicy);
    if (!asset) {
        return make_response(request, http::status::internal_server_error, asset.error(),
                             "text/plain; charset=utf-8");
    }
    if (asset->content_security_policy && !token_given) {
        return refuse(request, http::status::forbidden);
    }
    Response response =
        make_response(request, http::status::ok, std::move(asset->body), asset->content_type);
    if (asset->content_security_policy) {
        response.set("Content-Security-Policy", *asset->content_security_policy);
    }
    return response;
}

// Writes the stream's header, then each event as it is raised, until the
// page goes away.
asio::awaitable<void> run_event_stream(Bridge& bridge, tcp::socket& socket,
                                       const Request& request) {
    auto executor = co_await asio::this_coro::executor;
    auto stream = std::make_shared<EventStream>(executor);
    bridge.streams.push_back(stream);

    http::response<http::empty_body> head{http::status::ok, request.version()};
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-store");
    head.chunked(true);
    http::response_serializer<http::empty_body> serializer{head};
    auto [head_error, head_bytes] =
        co_await http::async_write_header(socket, serializer, asio::as_tuple(asio::use_awaitable));
    if (head_error) {
        co_return;
    }
    stream->queue.emplace_back(": open\n\n");
    for (;;) {
        while (!stream->queue.empty()) {
            std::string data = std::move(stream->queue.front());
            stream->queue.pop_front();
            auto [error, bytes] = co_await asio::async_write(
                socket, http::make_chunk(asio::buffer(data)), asio::as_tuple(asio::use_awaitable));
            if (error) {
                co_return;
            }
        }
        co_await stream->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

// What the caller had sent when a limit came, read without waiting for more:
// success only when it holds the whole request.
beast::error_code read_arrived(tcp::socket& socket, beast::flat_buffer& buffer,
                               http::request_parser<http::string_body>& parser) {
    beast::error_code error;
    socket.non_blocking(true, error);
    while (!error && !parser.is_done()) {
        http::read_some(socket, buffer, parser, error);
    }
    beast::error_code ignored;
    socket.non_blocking(false, ignored);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        return beast::error::timeout;
    }
    return error;
}

// Reads one whole request; a connection that has not sent one by `deadline`
// is closed. The bridge runs on one thread, which may be busy long past the
// deadline with the rest of its work; the caller is not to blame for that,
// so a request that had come whole by the time the bridge acts on the limit
// is still read, and answered. The limit cancels the read instead of closing
// the socket: a read that had already completed, its resumption still
// queued, then goes on to be answered. `reading` keeps a limit that ran out
// just as the request was taken from cancelling the answer's write.
asio::awaitable<beast::error_code> read_request(tcp::socket& socket, beast::flat_buffer& buffer,
                                                http::request_parser<http::string_body>& parser,
                                                std::chrono::steady_clock::time_point deadline) {
    auto reading = std::make_shared<bool>(true);
    asio::steady_timer limit(socket.get_executor(), deadline);
    limit.async_wait([&socket, reading](const beast::error_code& error) {
        if (!error && *reading) {
            beast::error_code ignored;
            socket.cancel(ignored);
        }
    });
    auto [error, bytes] =
        co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    *reading = false;
    if (error == asio::error::operation_aborted) {
        error = read_arrived(socket, buffer, parser);
    }
    co_return error;
}

// Counts a connection as open for as long as it is served.
class OpenConnection {
public:
    explicit OpenConnection(std::shared_ptr<std::size_t> count) : m_count(std::move(count)) {
        ++*m_count;
    }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    ~OpenConnection() { --*m_count; }

private:
    std::shared_ptr<std::size_t> m_count;
};

asio::awaitable<void> serve_connection(Bridge& bridge, tcp::socket socket) {
    using Clock = std::chrono::steady_clock;
    const OpenConnection counted(bridge.open_connections);
    // Until a request with the token comes, the connection is kept only
    // until then; after it, for as long as it keeps asking.
    const Clock::time_point untrusted_until = Clock::now() + bridge.untrusted_limit;
    bool trusted = false;
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        Clock::time_point deadline = Clock::now() + bridge.idle_limit;
        if (!trusted) {
            deadline = std::min(deadline, untrusted_until);
        }
        if (co_await read_request(socket, buffer, parser, deadline)) {
            co_return;
        }
        Request request = parser.release();
        const RequestTarget target =
            split_target(std::string_view(request.target().data(), request.target().size()));
        const bool api = target.path.starts_with("/api/");
        const bool token_given = has_token(bridge, request, target);

        const bool host_ok = host_allowed(header(request, "Host").value_or(""), bridge.port);
        const bool origin_ok = origin_allowed(header(request, "Origin"), bridge.port);
        if (host_ok && origin_ok && token_given) {
            trusted = true;
        }

        std::optional<Response> response;
        if (!host_ok) {
            response = refuse(request, http::status::misdirected_request);
        } else if (!origin_ok) {
            response = refuse(request, http::status::forbidden);
        } else if (!api) {
            response = answer_asset(request, target, token_given);
        } else if (!token_given) {
            response = refuse(request, http::status::forbidden);
        } else if (target.path == "/api/events" && request.method() == http::verb::get) {
            co_await run_event_stream(bridge, socket, request);
            co_return;
        } else if (target.path.starts_with(kCommandPrefix)) {
            response =
                co_await answer_command(bridge, request, target.path.substr(kCommandPrefix.size()));
        } else if (target.path.starts_with("/api/test/")) {
            response = answer_test_endpoint(bridge, request, target.path.substr(10));
        } else {
            response = refuse(request, http::status::not_found);
        }
        // A refused caller has nothing more to ask on this connection, and
        // one without the token keeps it only for the untrusted limit.
        const bool keep_alive = request.keep_alive() && !is_refusal(*response) &&
                                (trusted || Clock::now() < untrusted_until);
        response->keep_alive(keep_alive);
        response->prepare_payload();
        if (request.method() == http::verb::head) {
            response->body().clear();
        }
        auto [write_error, written] =
            co_await http::async_write(socket, *response, asio::as_tuple(asio::use_awaitable));
        if (bridge.fakes.window_destroyed()) {
            // Destroying the main window ends the program.
            bridge.io.stop();
            co_return;
        }
        if (write_error || !keep_alive) {
            break;
        }
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// Connections beyond the bound wait in the listen queue until one ends
// (open ones are closed after the idle limit at the latest, those without
// the token after the untrusted limit).
asio::awaitable<void> accept_connections(Bridge& bridge) {
    asio::steady_timer backoff(bridge.io);
    for (;;) {
        if (*bridge.open_connections >= kConnectionLimit) {
            backoff.expires_after(kAcceptBackoff);
            co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        auto [error, socket] =
            co_await bridge.acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted) {
            co_return;
        }
        if (error) {
            backoff.expires_after(kAcceptBackoff);
            co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        asio::co_spawn(bridge.io, serve_connection(bridge, std::move(socket)), asio::detached);
    }
}

}  // namespace

void TestBridgeExit::request(int status) {
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        m_stop(status);
    } else if (!m_requested) {
        m_requested = status;
    }
}

void TestBridgeExit::attach(std::function<void(int)> stop) {
    std::lock_guard lock(m_mutex);
    m_stop = std::move(stop);
    if (m_stop && m_requested) {
        m_stop(*std::exchange(m_requested, std::nullopt));
    }
}

int run_test_bridge(const TestBridgeOptions& options, CommandHandler handler) {
    Bridge bridge;
    bridge.handler = std::move(handler);
    bridge.idle_limit = options.idle_limit;
    bridge.untrusted_limit = options.untrusted_limit;
    auto token = make_bridge_token();
    if (!token) {
        std::cerr << token.error().message << '\n';
        return 1;
    }
    bridge.token = std::move(*token);

    beast::error_code error;
    const tcp::endpoint endpoint{asio::ip::make_address_v4("127.0.0.1"), options.port};
    bridge.acceptor.open(endpoint.protocol(), error);
    if (!error) {
        bridge.acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        bridge.acceptor.bind(endpoint, error);
    }
    if (!error) {
        bridge.acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        std::cerr << "vorn --serve: cannot listen on 127.0.0.1:" << options.port << ": "
                  << error.message() << '\n';
        return 1;
    }
    bridge.port = bridge.acceptor.local_endpoint().port();

    asio::signal_set signals(bridge.io, SIGINT, SIGTERM);
    signals.async_wait([&bridge](const beast::error_code& e, int) {
        if (!e) {
            bridge.io.stop();
        }
    });
    asio::co_spawn(bridge.io, accept_connections(bridge), asio::detached);
    if (options.exit) {
        options.exit->attach([&bridge](int status) {
            asio::post(bridge.io, [&bridge, status] {
                bridge.exit_status = status;
                bridge.io.stop();
            });
        });
    }

    std::ostream& announce = options.announce ? *options.announce : std::cout;
    announce << "http://127.0.0.1:" << bridge.port << "/?token=" << bridge.token << std::endl;

    bridge.io.run();
    if (options.exit) {
        options.exit->attach(nullptr);
    }
    bridge.pending->close();
    return bridge.exit_status;
}

}  // namespace vorn
