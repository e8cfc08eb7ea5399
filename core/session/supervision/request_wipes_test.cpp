// Lines that carry a channel key or a password for the services leave no
// readable copy behind on any path a request can end without the session
// writing it: a request channel that is already closed, a send cancelled
// while it waits for room, and a queue released because the session's
// receiver went. The sanitizer's free hook looks through every heap block
// freed while a case runs, coroutine frames included, for the secret.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string_view>

#include "core/runtime/runtime.hpp"
#include "core/session/requests/request_senders.hpp"
#include "core/session/supervision/on_connect_task.hpp"
#include "tests/support/runtime_test_support.hpp"

// Provided by the sanitizer runtimes; absent from a build without them.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Appears in nothing but the secrets of these cases.
constexpr std::string_view kSecret = "Wq3xZ9k";  // "JOIN #c {}" stays inside a short string

std::atomic<bool> g_looking{false};
std::atomic<int> g_unwiped{0};

void on_allocation(const volatile void*, std::size_t) {}

void look_through_freed_block(const volatile void* block) {
    if (!g_looking.load() || block == nullptr) {
        return;
    }
    const std::size_t size = __sanitizer_get_allocated_size(block);
    if (::memmem(const_cast<const void*>(block), size, kSecret.data(), kSecret.size()) != nullptr) {
        g_unwiped.fetch_add(1);
    }
}

bool install_free_hook() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_get_allocated_size != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(on_allocation, look_through_freed_block) != 0;
    return installed;
}

enum class Ending { ChannelClosed, CancelledWaitingForRoom, ReleasedFromTheQueue };

using Call = std::function<asio::awaitable<Result<void, std::string>>(SessionHandle&)>;

asio::awaitable<Result<void, std::string>> join_with_key(SessionHandle& handle) {
    co_return co_await send_join(handle, "#c", kSecret);
}

asio::awaitable<Result<void, std::string>> identify_and_regain(SessionHandle& handle) {
    // Long enough that the lines live on the heap rather than inside a string.
    SecretBuffer password(kSecret);
    password.append(std::string(40, 'p'));
    NickServLogin login{"vorn", std::move(password)};
    auto request = nickserv_identify_request(login, true);
    if (!request) {
        co_return fail(std::move(request.error()));
    }
    auto answer = co_await send_request(handle, std::move(*request));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    co_return ok<std::string>();
}

// Futures need a value that can be made empty.
asio::awaitable<std::optional<Result<void, std::string>>> as_optional(
    asio::awaitable<Result<void, std::string>> call) {
    co_return co_await std::move(call);
}

// Runs one call to its end on a runtime of its own, ending the way `ending`
// says; answers what the call gave, or "cancelled".
std::string run_to_ending(const Call& call, Ending ending) {
    std::string outcome;
    Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
    const Strand strand = runtime.make_strand();
    auto [sender, receiver] = make_channel<SessionRequest>(kRequestChannelCapacity);
    std::optional<Receiver<SessionRequest>> requests(std::move(receiver));
    auto [cancel_sender, cancel_receiver] = make_watch<bool>(false);
    std::optional<SessionHandle> handle(SessionHandle{nullptr, nullptr, std::move(sender),
                                                      std::move(cancel_sender), Notifier{}, false});
    if (ending == Ending::ChannelClosed) {
        requests.reset();
    } else if (ending == Ending::CancelledWaitingForRoom) {
        for (std::size_t i = 0; i < kRequestChannelCapacity; ++i) {
            SessionRequest filler;
            filler.line = SecretBuffer("PING :filler");
            EXPECT_TRUE(handle->request_sender.try_send(std::move(filler)));
        }
    }
    asio::cancellation_signal cancel;
    auto ended = asio::co_spawn(strand, as_optional(call(*handle)),
                                asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    // The strand runs the call up to its first wait before either of these.
    if (ending == Ending::CancelledWaitingForRoom) {
        asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
    } else if (ending == Ending::ReleasedFromTheQueue) {
        asio::post(strand, [&requests] { requests.reset(); });
    }
    if (ended.wait_for(test::kHangGuard) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not end";
        std::abort();
    }
    try {
        auto result = *ended.get();
        outcome = result ? "sent" : result.error();
    } catch (const boost::system::system_error& error) {
        outcome = error.code() == asio::error::operation_aborted ? "cancelled" : error.what();
    }
    requests.reset();
    handle.reset();
    return outcome;
}

TEST(RequestWipes, NoSecretLineOutlivesItsRequestUnwiped) {
    if (!install_free_hook()) {
        GTEST_SKIP() << "freed memory can be looked through only under a sanitizer";
    }
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"a join with a key", join_with_key},
        {"NickServ identification with a regain line", identify_and_regain},
    };
    const struct {
        const char* name;
        Ending ending;
        std::string outcome;
    } endings[] = {
        {"the request channel is closed", Ending::ChannelClosed, std::string(kServerDisconnected)},
        {"the send is cancelled while it waits for room", Ending::CancelledWaitingForRoom,
         "cancelled"},
        {"the queue is released with the receiver", Ending::ReleasedFromTheQueue,
         std::string(kServerDisconnected)},
    };
    for (const auto& call : calls) {
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(call.name) + ", " + ending.name);
            g_unwiped = 0;
            g_looking = true;
            // The runtime goes inside: its threads free the frames they keep.
            const std::string outcome = run_to_ending(call.call, ending.ending);
            g_looking = false;
            EXPECT_EQ(outcome, ending.outcome);
            EXPECT_EQ(g_unwiped.load(), 0);
        }
    }
}

}  // namespace
}  // namespace vorn
