// Connecting by name: the lookup counts against the connect limit, a
// cancelled attempt ends while the lookup still runs, and a runtime that
// shuts down does not wait for a lookup nobody waits for any more. The
// resolver that never answers is a lookup held until the test lets it go,
// after the attempt is over.
#include "core/net/tcp_connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <memory>
#include <optional>

#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A name lookup that says when it started and answers only when released.
// `finished` is ready once the lookup's thread has let go of it.
class HeldLookup {
public:
    NameLookup lookup() {
        auto farewell = std::make_shared<Farewell>(std::move(m_finished_promise));
        return [this, farewell](const std::string&, std::uint16_t) -> NameLookupResult {
            m_started.set_value();
            m_release.wait();
            return fail(boost::system::error_code(asio::error::host_not_found));
        };
    }
    void wait_until_started() { m_started_future.wait(); }
    void release() { m_released.set_value(); }
    void wait_until_finished() { m_finished.wait(); }

private:
    struct Farewell {
        explicit Farewell(std::promise<void> promise) : done(std::move(promise)) {}
        ~Farewell() { done.set_value(); }
        std::promise<void> done;
    };

    std::promise<void> m_started;
    std::future<void> m_started_future = m_started.get_future();
    std::promise<void> m_released;
    std::future<void> m_release = m_released.get_future();
    std::promise<void> m_finished_promise;
    std::future<void> m_finished = m_finished_promise.get_future();
};

using Attempt = std::optional<Result<void, TcpConnectError>>;

asio::awaitable<Attempt> connect_to(std::string host, std::uint16_t port,
                                    SteadyClock::time_point deadline, NameLookup lookup) {
    tcp::socket socket(co_await asio::this_coro::executor);
    co_return co_await connect_tcp(socket, std::move(host), port, deadline, std::move(lookup));
}

TEST(ConnectTcp, ALookupThatNeverAnswersEndsAtTheDeadline) {
    HeldLookup held;
    {
        Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
        const Attempt attempt = test::run_to_end(
            runtime.make_strand(),
            connect_to("irc.example", 6667, SteadyClock::now() + 50ms, held.lookup()));
        ASSERT_TRUE(attempt && !*attempt);
        EXPECT_TRUE(std::holds_alternative<Elapsed>(attempt->error()));
        EXPECT_EQ(tcp_connect_error_text(attempt->error()), "deadline has elapsed");
    }
    held.release();
    held.wait_until_finished();
}

TEST(ConnectTcp, ACancelledAttemptEndsWhileTheLookupRuns) {
    HeldLookup held;
    {
        Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
        const auto strand = runtime.make_strand();
        asio::cancellation_signal cancel;
        auto ended = asio::co_spawn(
            strand, connect_to("irc.example", 6667, SteadyClock::now() + 1h, held.lookup()),
            asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        held.wait_until_started();
        asio::dispatch(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
        ASSERT_EQ(ended.wait_for(test::kHangGuard), std::future_status::ready);
        try {
            (void)ended.get();
            ADD_FAILURE() << "the cancelled attempt went on";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), asio::error::operation_aborted);
        }
    }
    held.release();
    held.wait_until_finished();
}

TEST(ConnectTcp, TheRuntimeDoesNotWaitForAnAbandonedLookupWhenItShutsDown) {
    HeldLookup held;
    std::future<Attempt> never;
    {
        Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
        never =
            asio::co_spawn(runtime.make_strand(),
                           connect_to("irc.example", 6667, SteadyClock::now() + 1h, held.lookup()),
                           asio::use_future);
        held.wait_until_started();
    }  // the runtime is gone while the lookup still waits to be released
    held.release();
    held.wait_until_finished();
}

TEST(ConnectTcp, TheSystemLookupFindsLocalhost) {
    asio::io_context io;
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::uint16_t port = listener.local_endpoint().port();
    const auto found = system_name_lookup("127.0.0.1", port);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front(), listener.local_endpoint());

    Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
    const Attempt attempt = test::run_to_end(
        runtime.make_strand(),
        connect_to("127.0.0.1", port, SteadyClock::now() + 1h, system_name_lookup));
    ASSERT_TRUE(attempt);
    EXPECT_TRUE(*attempt);
}

}  // namespace
}  // namespace vorn
