// TcpClient on POSIX sockets with poll() for the bounded reads.
#include "tests/support/tcp_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/fatal_error.hpp"

namespace vorn::test {

TcpClient::TcpClient(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run when a constructor throws, so the socket is closed here. The
    // error text is taken first because close() may change errno.
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string why = std::strerror(errno);
        close();
        throw FatalError("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
}

TcpClient::~TcpClient() {
    close();
}

void TcpClient::close() {
    // Resetting m_fd makes a second call harmless, such as the destructor after an explicit
    // close(). Bytes already in m_buffer stay readable.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. The kernel may take only part of the bytes, so the loop
        // sends the rest.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes one wait and one recv, appending up to 4096 bytes to m_buffer. Timeout, end of stream and
// error all give false.
bool TcpClient::fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than 1 ms left counts as expired.
    if (m_fd < 0 || left.count() <= 0) {
        return false;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> TcpClient::read_line(std::chrono::milliseconds limit) {
    // The deadline is fixed once, so a peer that trickles single bytes cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The buffer is searched before the socket is read. With "PING a\r\nPI" buffered, this
        // returns "PING a" and keeps "PI" for the next read.
        auto lf = m_buffer.find('\n');
        if (lf != std::string::npos) {
            std::string line = m_buffer.substr(0, lf);
            m_buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> TcpClient::read_bytes(std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Shares m_buffer with read_line, so the two can be mixed on one stream. On failure the bytes
    // received so far stay buffered.
    while (m_buffer.size() < n) {
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
    std::string out = m_buffer.substr(0, n);
    m_buffer.erase(0, n);
    return out;
}

}  // namespace vorn::test
