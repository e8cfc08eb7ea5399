/*
 * Requests a server's channel list and searches the list cached on its session. A request marks
 * the cache before sending LIST and takes the mark back if the send fails; a search reads the same
 * cache on the blocking executor.
 */
#include "app/commands/live/channel_list_commands.hpp"

#include <utility>

#include "app/commands/session_access.hpp"
#include "app/shell/tasks/session_tasks.hpp"
#include "core/journal/task_answer.hpp"
#include "core/session/requests/request_senders.hpp"

namespace vorn {
namespace {

// What a search answers for a server without a running session.
ChannelListStatus not_connected_status() {
    ChannelListStatus status;
    status.supports_list = true;
    status.connected = false;
    return status;
}

}  // namespace

asio::awaitable<Result<void>> request_channel_list(std::int64_t id, bool force,
                                                   Sessions& sessions) {
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    ChannelListCache& cache = *session->channel_list;
    // Without force, the cache decides whether a new LIST is due; if not, the command succeeds
    // without sending.
    if (!force && !cache.should_request_channel_list()) {
        co_return Result<void>{};
    }
    // Marked before the await, so the request is on record while the send is suspended.
    cache.mark_channel_list_requested();
    auto sent = co_await send_line(*session, "LIST", std::nullopt, std::nullopt, false);
    if (!sent) {
        cache.cancel_channel_list_request();
        co_return fail(Error{std::move(sent).error()});
    }
    co_return Result<void>{};
}

asio::awaitable<Result<ChannelListStatus>> search_channel_list(std::int64_t id, std::string query,
                                                               Sessions& sessions,
                                                               Runtime& runtime) {
    auto session = session_handle(sessions, id);
    if (!session) {
        // A missing session is a normal status here, not an error.
        co_return not_connected_status();
    }
    // The task owns its query and its own handle to the cache, as it runs on another thread.
    auto search = [cache = session->channel_list, query = std::move(query)]() {
        return blocking_search_channel_list(cache, query);
    };
    auto status = co_await answer_of(runtime.blocking_executor(), std::move(search));
    if (!status) {
        co_return fail(Error{std::string(kChannelListUnavailable)});
    }
    co_return std::move(*status);
}

}  // namespace vorn
