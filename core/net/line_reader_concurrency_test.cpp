// The line reader over a real local socket pair: the test thread plays the
// server with blocking writes on one end, the reader owns the other.
#include <gtest/gtest.h>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <string>
#include <vector>

#include "core/net/asio_byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/runtime_test_support.hpp"

namespace vorn {
namespace {

using Socket = asio::local::stream_protocol::socket;

// Passes everything to a real stream and tells when it is destroyed, which
// happens only once the reader holding it has ended.
class WatchedStream final : public ByteStream {
public:
    WatchedStream(std::shared_ptr<ByteStream> inner, std::promise<void>& gone)
        : m_inner(std::move(inner)), m_gone(gone) {}
    ~WatchedStream() override { m_gone.set_value(); }

    asio::any_io_executor get_executor() override { return m_inner->get_executor(); }
    asio::awaitable<ReadOutcome> read_some(asio::mutable_buffer buffer) override {
        return m_inner->read_some(buffer);
    }
    asio::awaitable<boost::system::error_code> write_all(asio::const_buffer buffer) override {
        return m_inner->write_all(buffer);
    }
    asio::awaitable<WriteOutcome> write_some(asio::const_buffer buffer) override {
        return m_inner->write_some(buffer);
    }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<ByteStream> m_inner;
    std::promise<void>& m_gone;
};

class LineReaderTest : public ::testing::Test {
protected:
    LineReaderTest() : m_strand(m_runtime.make_strand()), m_ours(m_strand), m_server(m_strand) {
        asio::local::connect_pair(m_ours, m_server);
    }

    std::shared_ptr<ByteStream> our_stream() { return make_byte_stream(std::move(m_ours)); }
    void server_sends(std::string_view bytes) {
        asio::write(m_server, asio::buffer(bytes.data(), bytes.size()));
    }

    // Every item up to and including the one that ended reading, as
    // "skipped|text" for lines and "end: <text>" for the end.
    std::vector<std::string> read_all(LineReceiver& lines) {
        return test::run_to_end(m_strand, collect(lines));
    }

    static asio::awaitable<std::vector<std::string>> collect(LineReceiver& lines) {
        std::vector<std::string> items;
        for (;;) {
            LineItem item = co_await next_server_line(lines);
            if (!item) {
                items.push_back("end: " + std::string(stream_error_text(item.error())));
                co_return items;
            }
            items.push_back(std::to_string(item->skipped) + "|" + item->text);
        }
    }

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
    Strand m_strand;
    Socket m_ours;
    Socket m_server;
};

TEST_F(LineReaderTest, HandsOutLinesInOrderThenTheEnd) {
    LineReceiver lines = start_line_reader(our_stream());
    server_sends(":s 001 me :hi\r\nPING :a");
    server_sends("b\r\n\r\n:s NOTICE me :");
    server_sends("x\n");
    // More lines than the channel holds, in one write: none is lost.
    std::string many;
    std::vector<std::string> expected = {"0|:s 001 me :hi", "0|PING :ab", "1|:s NOTICE me :x"};
    for (int i = 0; i < 200; ++i) {
        many += "PRIVMSG #c :" + std::to_string(i) + "\r\n";
        expected.push_back("0|PRIVMSG #c :" + std::to_string(i));
    }
    server_sends(many);
    server_sends("PING :unfinished");
    m_server.close();
    expected.push_back("end: The server closed the connection.");
    EXPECT_EQ(read_all(lines), expected);
    // The reader has gone; asking again gives the end again.
    EXPECT_EQ(read_all(lines), std::vector<std::string>{"end: The server closed the connection."});
}

TEST_F(LineReaderTest, StopsAtABrokenFrame) {
    LineReceiver lines = start_line_reader(our_stream());
    server_sends(std::string("PING :a\r\nPING :b\0c\r\nPING :d\r\n", 28));
    EXPECT_EQ(read_all(lines),
              (std::vector<std::string>{"0|PING :a", "end: invalid IRC frame contents"}));
}

TEST_F(LineReaderTest, ClosingOurSideEndsReadingWithATransportError) {
    auto stream = our_stream();
    LineReceiver lines = start_line_reader(stream);
    server_sends("PING :a\r\n");
    auto first_then_close = [&]() -> asio::awaitable<std::string> {
        LineItem first = co_await next_server_line(lines);
        EXPECT_TRUE(first);
        stream->close();
        LineItem end = co_await next_server_line(lines);
        if (end || !std::holds_alternative<IoError>(end.error())) {
            co_return "not a transport error";
        }
        const IoError& error = std::get<IoError>(end.error());
        co_return error.kind == IoErrorKind::Transport ? "transport" : error.message;
    };
    EXPECT_EQ(test::run_to_end(m_strand, first_then_close()), "transport");
}

TEST_F(LineReaderTest, StopsAndReleasesTheStreamWhenNobodyReads) {
    std::promise<void> gone;
    auto future = gone.get_future();
    { LineReceiver lines = start_line_reader(std::make_shared<WatchedStream>(our_stream(), gone)); }
    server_sends("PING :a\r\n");
    ASSERT_EQ(future.wait_for(test::kHangGuard), std::future_status::ready);
}

}  // namespace
}  // namespace vorn
