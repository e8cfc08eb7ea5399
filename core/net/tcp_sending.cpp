#include "core/net/tcp_sending.hpp"

#include <linux/tcp.h>  // the C library's tcp_info lacks the acknowledged bytes
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace vorn {
namespace {

// Without a bound the kernel grows the send buffer to megabytes and, once it
// is full, reports the socket writable only after a third of it has drained:
// a server that reads a kilobyte a second would leave a write pending for
// many minutes while it reads on, and the WebSocket writer's limit on one
// message would take it for a server that stopped reading. With the bound
// the socket takes more as soon as its unsent bytes fall below half of it,
// which follows the server's reading. Bytes in flight are not counted, so a
// fast connection keeps its throughput.
constexpr int kUnsentBytesBound = 16 * 1024;

}  // namespace

void bound_unsent_bytes(int handle) {
    // Only a kernel too old for the option refuses it; such a connection
    // keeps the kernel's own queue, and the acknowledged bytes still tell.
    (void)::setsockopt(handle, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytesBound,
                       sizeof kUnsentBytesBound);
}

std::optional<std::uint64_t> tcp_bytes_acknowledged(int handle) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
        return std::nullopt;
    }
    // A kernel whose answer ends before the field does not count it.
    constexpr auto kEnd = offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
    if (size < kEnd) {
        return std::nullopt;
    }
    return info.tcpi_bytes_acked;
}

}  // namespace vorn
