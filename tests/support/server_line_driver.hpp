// Drives a session's server-line handling without a server: each raw line
// is parsed and dispatched as the main loop would, and the test gets back
// the events it produced and the lines the session wrote in answer. The
// session's tables stay reachable for the checks and for setting up a state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/irc/message.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/lines/server_dispatch.hpp"
#include "core/session/running/session_context.hpp"
#include "core/session/running/session_output.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn::test {

// Keeps every byte written to it; reading never completes.
class RecordingStream final : public ByteStream {
public:
    explicit RecordingStream(boost::asio::any_io_executor executor)
        : m_executor(std::move(executor)) {}

    boost::asio::any_io_executor get_executor() override { return m_executor; }
    boost::asio::awaitable<ReadOutcome> read_some(boost::asio::mutable_buffer) override {
        co_return ReadOutcome{boost::asio::error::operation_not_supported, 0};
    }
    boost::asio::awaitable<boost::system::error_code> write_all(
        boost::asio::const_buffer buffer) override {
        written.append(static_cast<const char*>(buffer.data()), buffer.size());
        co_return boost::system::error_code{};
    }
    boost::asio::awaitable<WriteOutcome> write_some(boost::asio::const_buffer buffer) override {
        written.append(static_cast<const char*>(buffer.data()), buffer.size());
        co_return WriteOutcome{{}, buffer.size()};
    }
    void close() override {}

    std::string written;

private:
    boost::asio::any_io_executor m_executor;
};

class ServerLineDriver {
public:
    // Room for every event of one line, however large a burst it ends.
    static constexpr std::size_t kEventRoom = 1 << 17;

    explicit ServerLineDriver(std::string nickname = "me")
        : m_channel(make_channel<SessionEvent>(kEventRoom)),
          m_stream(std::make_shared<RecordingStream>(m_runtime.executor())),
          m_session(links(), SessionLimits{}) {
        m_session.transport =
            SessionTransport(m_stream, std::move(make_channel<LineItem>(1).second));
        m_session.nickname = std::move(nickname);
        m_session.registered = true;
        m_session.blocking_pool = m_runtime.blocking_executor();
    }

    SessionContext& session() { return m_session; }
    ChannelListCache& channel_list() { return *m_session.links.channel_list; }
    SessionIgnoreList& ignore_list() { return *m_session.links.ignore_list; }
    SettingsHolder& settings() { return *m_session.links.settings; }

    // Handles one raw line (without CR LF) and gives the events it produced.
    std::vector<SessionEvent> feed(std::string_view raw) {
        auto message = parse_message(raw);
        if (!message) {
            throw FatalError("the test line does not parse: " + std::string(raw));
        }
        auto outcome = test::run_to_end(m_runtime.executor(),
                                        dispatch_server_message(m_session, *message, raw));
        m_ended.reset();
        if (!outcome) {
            m_ended = session_error_text(outcome.error());
        }
        std::vector<SessionEvent> events;
        while (auto event = m_channel.second.try_receive()) {
            events.push_back(std::move(*event));
        }
        return events;
    }

    // Feeds every line and gives all their events in order.
    std::vector<SessionEvent> feed_all(const std::vector<std::string>& lines) {
        std::vector<SessionEvent> events;
        for (const auto& line : lines) {
            for (auto& event : feed(line)) {
                events.push_back(std::move(event));
            }
        }
        return events;
    }

    // Handles every line in one task, as a burst from the server arrives,
    // and gives the number of events they produced (dropping the events).
    std::size_t feed_burst(const std::vector<std::string>& lines) {
        auto [events, ended] = test::run_to_end(m_runtime.executor(), burst(lines));
        if (ended) {
            throw FatalError("a burst line ended the session: " + *ended);
        }
        return events;
    }

    // The bytes written since the last call.
    std::string take_written() { return std::exchange(m_stream->written, {}); }

    // Why the last line ended the session, when it did.
    const std::optional<std::string>& ended() const { return m_ended; }

private:
    // The events counted, and why the session ended if a line ended it.
    using BurstOutcome = std::pair<std::size_t, std::optional<std::string>>;

    boost::asio::awaitable<BurstOutcome> burst(const std::vector<std::string>& lines) {
        std::size_t events = 0;
        Message message;
        for (const auto& line : lines) {
            if (!parse_message_into(line, message)) {
                throw FatalError("the test line does not parse: " + line);
            }
            auto handled = co_await dispatch_server_message(m_session, message, line);
            if (!handled) {
                co_return BurstOutcome{events, session_error_text(handled.error())};
            }
            while (m_channel.second.try_receive()) {
                ++events;
            }
        }
        co_return BurstOutcome{events, std::nullopt};
    }

    SessionLinks links() {
        return SessionLinks{&m_channel.first,
                            make_channel<SessionRequest>(1).second,
                            std::make_shared<SessionIgnoreList>(),
                            new_channel_list_cache(),
                            make_settings_holder(),
                            Notifier()};
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
    std::pair<Sender<SessionEvent>, Receiver<SessionEvent>> m_channel;
    std::shared_ptr<RecordingStream> m_stream;
    SessionContext m_session;
    std::optional<std::string> m_ended;
};

}  // namespace vorn::test
