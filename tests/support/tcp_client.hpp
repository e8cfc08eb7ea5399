// A blocking TCP client on 127.0.0.1 for tests that talk to a peer byte for
// byte without going through vorn's own transports. Every read has a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::test {

class TcpClient {
public:
    // Connects to 127.0.0.1:port; throws FatalError when it cannot.
    explicit TcpClient(std::uint16_t port);
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    ~TcpClient();

    // Sends the bytes as they are; false when the connection is gone.
    bool send(std::string_view bytes);
    // Reads up to and including the next LF and gives the line without CR LF;
    // nothing at the end of the stream or after `limit` without a full line.
    std::optional<std::string> read_line(
        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads exactly n bytes within `limit`.
    std::optional<std::string> read_bytes(
        std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void close();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_buffer;
};

}  // namespace vorn::test
