// What the kernel does with the bytes a TCP connection sends: how much it
// keeps queued unsent, and how much the peer has acknowledged. A session's
// write limit needs both to tell a server that reads slowly from one that
// stopped reading.
//
// Both take the socket's native handle: they need the kernel's own TCP header
// (the C library's copy, which Asio includes, lacks the acknowledged bytes),
// and the two cannot meet in one translation unit.
#pragma once

#include <cstdint>
#include <optional>

namespace vorn {

// Keeps the bytes queued beyond what the TCP socket `handle` has sent small,
// so that the socket reports room as soon as the peer has read a little.
void bound_unsent_bytes(int handle);

// The bytes the peer has acknowledged so far on the TCP socket `handle`, or
// nothing when it is not one or the kernel cannot tell. Once the peer's
// receive buffer is full the count grows only as the peer reads.
std::optional<std::uint64_t> tcp_bytes_acknowledged(int handle);

}  // namespace vorn
