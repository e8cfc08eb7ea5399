// The task of one session attempt: it runs the session under the session's
// cancel signal, stores once more a secure-transport policy the session
// learnt, and reports how the attempt ended as exactly one final event,
// `disconnected` or `connectionLost`. The final event waits for room in a
// full event channel as long as the supervisor still receives, so the real
// reason of a failure is never lost to a busy supervisor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "core/base/secret_buffer.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/notifier.hpp"
#include "core/runtime/watch.hpp"
#include "core/session/attempt/connection_config.hpp"
#include "core/session/session_error.hpp"
#include "core/session/session_request.hpp"

namespace vorn {

class SessionIgnoreList;
class ChannelListCache;

struct SessionTaskInputs {
    ConnectionConfig config;
    std::optional<SecretBuffer> server_password;
    SaslChoice sasl;
    WatchReceiver<bool> cancel;
    Receiver<SessionRequest> requests;
    Sender<SessionEvent> events;  // the channel's only sender
    std::shared_ptr<SessionIgnoreList> ignore_list;
    std::shared_ptr<ChannelListCache> channel_list;
    SettingsHandle settings;
    Notifier wake;
    boost::asio::any_io_executor blocking_pool;
};

boost::asio::awaitable<void> run_session_task(SessionTaskInputs inputs);

// Races the session against the cancel signal (a new value, or the last
// sender gone). Nothing when the cancel won, which it also does when both
// are ready together; otherwise the session's result.
boost::asio::awaitable<std::optional<Result<void, SessionError>>> poll_session_or_cancel(
    WatchReceiver<bool>& cancel, boost::asio::awaitable<Result<void, SessionError>> session);

}  // namespace vorn
