// The reader coroutine: read, frame, send, until reading ends.
#include "core/net/line_reader.hpp"

#include <array>
#include <boost/asio/error.hpp>
#include <string_view>
#include <utility>

#include "core/runtime/spawn.hpp"

namespace vorn {
namespace {

// A read that succeeds with zero bytes is treated like eof, so both give ConnectionEnded; other
// errors keep their cause.
StreamError read_end(const ReadOutcome& outcome) {
    if (outcome.error == boost::asio::error::eof || (!outcome.error && outcome.size == 0)) {
        return ConnectionEnded{};
    }
    return transport_error(outcome.error);
}

}  // namespace

boost::asio::awaitable<void> read_server_lines(std::shared_ptr<ByteStream> stream,
                                               Sender<LineItem> lines) {
    // Declared outside the loop because a line may span reads. The framer copies an unfinished
    // tail, so the next read can overwrite the buffer.
    LineFramer framer;
    std::array<char, kReadBufferBytes> buffer;
    for (;;) {
        const ReadOutcome outcome =
            co_await stream->read_some(boost::asio::buffer(buffer.data(), buffer.size()));
        if (outcome.error || outcome.size == 0) {
            (void)co_await lines.send(LineItem(fail(read_end(outcome))));
            co_return;
        }
        std::string_view input(buffer.data(), outcome.size);
        // Every line of one read is sent before the next read starts, so a send that waits on a
        // full channel also holds back reading.
        while (auto framed = framer.next(input)) {
            if (!*framed) {
                (void)co_await lines.send(LineItem(fail(StreamError(std::move(framed->error())))));
                co_return;
            }
            if (!co_await lines.send(LineItem(std::move(**framed)))) {
                co_return;  // nobody reads any more
            }
        }
    }
}

LineReceiver start_line_reader(std::shared_ptr<ByteStream> stream) {
    auto [sender, receiver] = make_channel<LineItem>(kLineQueueDepth);
    // Taken before the spawn call, where argument order is unspecified and the moved-from `stream`
    // could be null by the time it was asked.
    auto executor = stream->get_executor();
    spawn(executor, read_server_lines(std::move(stream), std::move(sender)));
    // A structured binding isn't moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

boost::asio::awaitable<LineItem> next_server_line(LineReceiver& lines) {
    auto item = co_await lines.receive();
    if (!item) {
        co_return LineItem(fail(StreamError(ConnectionEnded{})));
    }
    co_return std::move(*item);
}

}  // namespace vorn
