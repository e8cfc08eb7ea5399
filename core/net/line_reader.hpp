// The line reader: the one coroutine per connection that owns the read side
// of its byte stream. It reads into an 8192-byte buffer, frames and parses
// lines (line_framer.hpp) and hands each good line, in order, to a bounded
// channel; registration and then the session loop take lines from that
// channel, so nothing the server sent is lost between the two, and a select
// that gives up waiting for a line loses no line. The reader's last item is
// what ended reading (the end of the stream, a transport error, or a broken
// frame), after which it stops. A full channel stops reading, which leaves
// the server's bytes in the transport rather than in memory.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>

#include "core/base/result.hpp"
#include "core/net/byte_stream.hpp"
#include "core/net/line_framer.hpp"
#include "core/net/stream_errors.hpp"
#include "core/runtime/channel.hpp"

namespace vorn {

// Bytes asked of the transport per read.
inline constexpr std::size_t kReadBufferBytes = 8192;
// Lines parsed ahead of their reader.
inline constexpr std::size_t kLineQueueDepth = 16;

using LineItem = Result<ServerLine, StreamError>;
using LineReceiver = Receiver<LineItem>;

// Reads `stream` until reading ends (sending that as the last item) or the
// receiving end is gone. Closing the stream ends a pending read.
boost::asio::awaitable<void> read_server_lines(std::shared_ptr<ByteStream> stream,
                                               Sender<LineItem> lines);

// Spawns read_server_lines on the stream's executor (the connection's strand)
// and gives the receiving end. The stream stays alive while the reader runs.
LineReceiver start_line_reader(std::shared_ptr<ByteStream> stream);

// The next item; a channel that closed without a last item (its reader is
// gone) reads as the end of the stream.
boost::asio::awaitable<LineItem> next_server_line(LineReceiver& lines);

}  // namespace vorn
