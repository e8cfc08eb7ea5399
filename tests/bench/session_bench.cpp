// How fast one session takes a server's flood: a local server pushes PRIVMSG
// lines of about 120 bytes to one session, over TCP and over TLS, and the
// session turns each into an event on its event channel. Beside it, the same
// bytes read by a bare socket loop (no framing, no parsing, no events), and
// the CPU the line framing and parsing alone take for those bytes, which
// gives the share of the session's CPU spent parsing. Smoke size in CI; the
// full million lines by hand (unset VORN_BENCH_SMOKE).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/net/line_framer.hpp"
#include "core/net/line_reader.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/attempt/session_start.hpp"
#include "tests/bench/cpu_time.hpp"
#include "tests/support/test_certificates.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A variable set to any value, even an empty one, selects the small run. run_session checks its
// message count against this number, so the setting must not change during a run.
std::size_t line_count() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr ? 2000 : 1000000;
}

// The registration answer, the welcome, the flood and the closing ERROR.
const std::string& flood() {
    // Built once, on first use. The server thread and the benchmark thread both call this, and
    // initialization of a function-local static is thread-safe.
    static const std::string bytes = [] {
        // The replies lead the flood because the server writes everything without first reading
        // what the client asks.
        std::string out = ":srv CAP * LS :\r\n:srv 001 vorn :Welcome\r\n";
        const std::string text(70, 'x');
        for (std::size_t i = 0; i < line_count(); ++i) {
            std::string line = ":nick" + std::to_string(i % 1000) +
                               "!user@host.example.net PRIVMSG #channel :" + text;
            // Evens out the sender numbers: the line is 117 characters with one digit, 118 with
            // two and 119 with three, so it gains a "y", stays as it is or loses an "x". With
            // "\r\n" each line takes 120 bytes.
            line.resize(118, 'y');
            out += line + "\r\n";
        }
        out += "ERROR :done\r\n";
        return out;
    }();
    return bytes;
}

using vorn::bench::process_cpu_seconds;
using vorn::bench::thread_cpu_seconds;

// Pushes the flood to one client, then waits for it to close; reports the
// CPU its own thread used, so that it can be left out of the client's.
class PushServer {
public:
    // Port 0 lets the system pick a free port, which port() then reports. The acceptor listens
    // before the constructor returns, so a client may connect at once. Null certs means plain TCP.
    explicit PushServer(const vorn::test::TestCertificates* certs)
        : m_acceptor(m_io, {asio::ip::address_v4::loopback(), 0}) {
        if (certs != nullptr) {
            m_tls.emplace(asio::ssl::context::tls_server);
            m_tls->use_certificate_chain_file(certs->path("server.crt"));
            m_tls->use_private_key_file(certs->path("server.key"), asio::ssl::context::pem);
        }
        // Started last, since serve() reads m_tls and uses the acceptor.
        m_thread = std::thread([this] { serve(); });
    }
    // Waits for serve() to return, which takes a client that has connected and then closed its
    // side.
    ~PushServer() { m_thread.join(); }

    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    // Blocks until the client has closed and serve() has stored its figure. Call it once per
    // server: a promise gives out its future a single time.
    double cpu_seconds() { return m_cpu.get_future().get(); }

private:
    template <class Stream>
    void push(Stream& stream) {
        asio::write(stream, asio::buffer(flood()));
        std::array<char, 4096> sink{};
        boost::system::error_code error;
        // Reads and drops what the client sent until its close shows up as an error. Closing with
        // unread bytes could reset the connection and cost the client the tail of the flood.
        while (!error) {
            stream.read_some(asio::buffer(sink), error);
        }
    }

    void serve() {
        const double start = thread_cpu_seconds();
        tcp::socket socket = m_acceptor.accept();
        if (m_tls) {
            // The stream only refers to the socket, which must outlive it.
            asio::ssl::stream<tcp::socket&> secured(socket, *m_tls);
            secured.handshake(asio::ssl::stream_base::server);
            push(secured);
        } else {
            push(socket);
        }
        m_cpu.set_value(thread_cpu_seconds() - start);
    }

    // Never run: the accept, reads and writes here are all blocking calls. It comes before the
    // acceptor, which is built on it.
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::optional<asio::ssl::context> m_tls;
    std::promise<double> m_cpu;
    std::thread m_thread;
};

// For a million lines in 2 s of wall time and 1.5 s of CPU, this gives 500,000 lines/s, 1500 ns
// per line and about 60 MB/s.
void report(benchmark::State& state, double seconds, double cpu_seconds) {
    const double lines = static_cast<double>(line_count());
    state.counters["lines_per_s"] = lines / seconds;
    state.counters["cpu_ns_per_line"] = cpu_seconds * 1e9 / lines;
    state.counters["MB_per_s"] = static_cast<double>(flood().size()) / seconds / 1e6;
}

void run_session(benchmark::State& state, bool tls) {
    std::optional<vorn::test::TestCertificates> certs;
    if (tls) {
        certs.emplace();
    }
    for (auto _ : state) {
        vorn::Runtime runtime(vorn::RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
        PushServer server(certs ? &*certs : nullptr);
        vorn::ConnectionConfig config;
        config.host = tls ? "localhost" : "127.0.0.1";
        config.port = server.port();
        config.tls = tls;
        config.nickname = "vorn";
        if (certs) {
            config.trusted_roots = {certs->der("ca.crt")};
        }
        const double cpu_before = process_cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        std::size_t messages = 0;
        std::string refused;
        // The coroutine reaches its captures through this closure, so the closure has to stay a
        // named local that lives until done.get() returns.
        auto drain = [&](vorn::ConnectionConfig config) -> asio::awaitable<void> {
            auto session = vorn::start_session(runtime, std::move(config), std::nullopt,
                                               vorn::SaslChoice::none());
            if (!session) {
                refused = session.error();
                co_return;
            }
            auto events = std::move(session->events);
            // Keeps the handle in the coroutine frame until the event loop below has ended.
            const vorn::SessionHandle keep = std::move(session->handle);
            while (auto event = co_await events.receive()) {
                // Other events, such as those from registration, arrive on the same channel and
                // are not counted.
                messages += std::holds_alternative<vorn::MessageEvent>(event->payload) ? 1 : 0;
            }
        };
        // Started from a worker, as a connection's own task starts its
        // session: both then run on that worker's thread.
        auto done = asio::co_spawn(runtime.executor(), drain(std::move(config)), asio::use_future);
        // Blocks until the drain ends and rethrows what it threw. Only after this may messages and
        // refused be read here, as a worker writes them.
        done.get();
        if (!refused.empty()) {
            state.SkipWithError(refused.c_str());
            return;
        }
        // Taken before asking for the server's CPU, because that call may wait for its thread.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double server_cpu = server.cpu_seconds();
        // The process total is read after the server's figure is final, so it contains all that is
        // subtracted: 3.0 s in the process less 0.5 s in the server leaves 2.5 s.
        const double cpu = process_cpu_seconds() - cpu_before - server_cpu;
        if (messages != line_count()) {
            state.SkipWithError("the session lost lines");
            return;
        }
        state.SetIterationTime(seconds);
        report(state, seconds, cpu);
    }
}

// The client runs wholly on the calling thread, so that thread's CPU is the client's cost and
// nothing has to be subtracted for the server.
void run_bare(benchmark::State& state, bool tls) {
    std::optional<vorn::test::TestCertificates> certs;
    if (tls) {
        certs.emplace();
    }
    for (auto _ : state) {
        PushServer server(certs ? &*certs : nullptr);
        asio::io_context io;
        tcp::socket socket(io);
        const double cpu_before = thread_cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        socket.connect({asio::ip::address_v4::loopback(), server.port()});
        std::size_t total = 0;
        std::array<char, 8192> buffer{};
        boost::system::error_code error;
        std::optional<asio::ssl::context> context;
        // Refers to the socket and uses the context, so it is declared after both and destroyed
        // before them.
        std::optional<asio::ssl::stream<tcp::socket&>> secured;
        if (tls) {
            context.emplace(asio::ssl::context::tls_client);
            secured.emplace(socket, *context);
            secured->handshake(asio::ssl::stream_base::client);
        }
        // Stops by byte count, not at end of stream: the server keeps the connection open until
        // the client closes, so waiting for its close would hang both sides.
        while (total < flood().size() && !error) {
            total += tls ? secured->read_some(asio::buffer(buffer), error)
                         : socket.read_some(asio::buffer(buffer), error);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = thread_cpu_seconds() - cpu_before;
        // Ends the server's read loop so that its destructor can join; done after the readings, to
        // stay out of them.
        socket.close();
        state.SetIterationTime(seconds);
        report(state, seconds, cpu);
    }
}

// The framing and parsing the line reader does for the same bytes, alone.
void BM_FrameAndParseOnly(benchmark::State& state) {
    // Fetched before the loop so that building the text is not measured.
    const std::string& bytes = flood();
    for (auto _ : state) {
        const double cpu_before = thread_cpu_seconds();
        // One framer serves all the chunks of a pass, since a line may begin in one chunk and end
        // in the next.
        vorn::LineFramer framer;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < bytes.size(); at += vorn::kReadBufferBytes) {
            // substr shortens the last chunk to what is left.
            std::string_view read = std::string_view(bytes).substr(at, vorn::kReadBufferBytes);
            while (auto line = framer.next(read)) {
                benchmark::DoNotOptimize(line);
                ++lines;
            }
        }
        const double cpu = thread_cpu_seconds() - cpu_before;
        // CPU time stands in for wall time, as this loop waits on nothing.
        state.SetIterationTime(cpu);
        report(state, cpu, cpu);
    }
}

void BM_SessionTcp(benchmark::State& state) {
    run_session(state, false);
}
void BM_SessionTls(benchmark::State& state) {
    run_session(state, true);
}
void BM_BareSocketTcp(benchmark::State& state) {
    run_bare(state, false);
}
void BM_BareSocketTls(benchmark::State& state) {
    run_bare(state, true);
}

// The time shown is the one given to SetIterationTime. One iteration already covers the whole
// flood, and report() overwrites its counters on each pass.
BENCHMARK(BM_SessionTcp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionTls)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSocketTcp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSocketTls)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAndParseOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
