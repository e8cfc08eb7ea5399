// The live connection's steps run as coroutines on its own strand; the test
// thread waits for each through run_to_end, so a hang fails the test.
#include "tests/support/live_connection.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/net/asio_byte_stream.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;

// Optional only because a spawned task's result must have a default value.
asio::awaitable<std::optional<TlsAttempt>> connect_tls(std::uint16_t port, TlsOptions options,
                                                       asio::any_io_executor pool) {
    // The coroutine's own executor is the strand it was spawned on, so the socket's completions
    // run there too.
    tcp::socket socket(co_await asio::this_coro::executor);
    // With use_awaitable a refused connection throws here, so a TlsAttempt comes back only once
    // TCP is up.
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
    co_return co_await tls_connect(std::move(socket), std::move(options), std::move(pool));
}

// The references stay valid because register_as blocks in run_to_end until this coroutine has
// ended.
asio::awaitable<std::optional<RegistrationOutcome>> register_task(ByteStream& stream,
                                                                  LineReceiver& lines,
                                                                  RegistrationContext& context,
                                                                  SaslMethod sasl) {
    co_return co_await perform_registration(std::nullopt, std::move(sasl), lines, stream, context);
}

// Lines that do not match are consumed and lost to later reads. An empty `source` matches every
// line, since any text starts with the empty string.
asio::awaitable<std::string> read_until_task(LineReceiver& lines, std::string command,
                                             std::string source) {
    // The bound ends the wait on a server that keeps talking without ever sending the wanted line.
    for (int i = 0; i < 100; ++i) {
        LineItem item = co_await next_server_line(lines);
        if (!item) {
            co_return "end: " + std::string(stream_error_text(item.error()));
        }
        if (item->message.command == command && item->message.source.starts_with(source)) {
            co_return item->text;
        }
    }
    co_return "no " + command + " in 100 lines";
}

asio::awaitable<std::vector<std::string>> read_lines_until_task(LineReceiver& lines,
                                                                std::string command,
                                                                std::string text) {
    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        LineItem item = co_await next_server_line(lines);
        if (!item) {
            // The end of the stream becomes the last entry, so the lines seen before it still
            // reach the test.
            seen.push_back("end: " + std::string(stream_error_text(item.error())));
            break;
        }
        seen.push_back(item->text);
        // `text` is looked for in the whole line, not only in its last parameter. When 200 lines
        // pass without a match, the list ends with an ordinary line and no marker.
        if (item->message.command == command && item->text.find(text) != std::string::npos) {
            break;
        }
    }
    co_return seen;
}

// `bytes` is taken by value because the buffer only points at it; the copy in the coroutine frame
// lives until the write ends. True means write_all reported no error.
asio::awaitable<bool> send_task(std::shared_ptr<ByteStream> stream, std::string bytes) {
    co_return !co_await stream->write_all(asio::buffer(bytes));
}

// Closing runs as a task so that it happens on the strand, where the stream's other work runs, and
// not on the test thread.
asio::awaitable<bool> close_task(std::shared_ptr<ByteStream> stream) {
    stream->close();
    co_return true;
}

}  // namespace

// m_runtime is declared before m_strand, so it exists when make_strand is called and outlives the
// strand.
LiveConnection::LiveConnection(std::uint16_t port) : m_strand(m_runtime.make_strand()) {
    tcp::socket socket(m_strand);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    start(make_byte_stream(std::move(socket)));
}

LiveConnection::LiveConnection(std::uint16_t port, TlsOptions options)
    : m_strand(m_runtime.make_strand()) {
    auto attempt = test::run_to_end(
        m_strand, connect_tls(port, std::move(options), m_runtime.blocking_executor()));
    // The report is kept before the stream is looked at, so a failed handshake can still be
    // examined. In that case m_stream stays null and m_lines empty, and reading, sending or
    // registering must not be tried.
    m_report = attempt->report;
    if (attempt->stream) {
        start(make_byte_stream(std::move(attempt->stream).value()));
    }
}

LiveConnection::~LiveConnection() {
    // After a failed handshake there is nothing to close. Otherwise the close is waited for here,
    // while the runtime and strand still exist.
    if (m_stream) {
        test::run_to_end(m_strand, close_task(m_stream));
    }
}

void LiveConnection::start(std::shared_ptr<ByteStream> stream) {
    m_stream = std::move(stream);
    // The reader is given m_stream, not the parameter, which the move above has left empty.
    m_lines.emplace(start_line_reader(m_stream));
}

RegistrationOutcome LiveConnection::register_as(RegistrationContext& context, SaslMethod sasl) {
    // The dereference only unwraps the optional; a refused registration stays inside the returned
    // Result.
    return *test::run_to_end(m_strand,
                             register_task(*m_stream, *m_lines, context, std::move(sasl)));
}

std::string LiveConnection::read_until(const std::string& command, const std::string& source) {
    return test::run_to_end(m_strand, read_until_task(*m_lines, command, source));
}

std::vector<std::string> LiveConnection::read_lines_until(const std::string& command,
                                                          const std::string& text) {
    return test::run_to_end(m_strand, read_lines_until_task(*m_lines, command, text));
}

void LiveConnection::send(const std::string& bytes) {
    test::run_to_end(m_strand, send_task(m_stream, bytes));
}

}  // namespace vorn::test
