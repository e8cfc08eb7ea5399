// The time limits and spacings of one session attempt. Every connection uses
// the defaults; tests shorten them so that no test waits for real minutes.
#pragma once

#include <chrono>

namespace vorn {

struct SessionLimits {
    // Opening the connection, step by step.
    std::chrono::milliseconds connect = std::chrono::seconds(15);  // TCP, to the server or proxy
    std::chrono::milliseconds proxy_handshake = std::chrono::seconds(120);
    std::chrono::milliseconds tls_handshake = std::chrono::seconds(15);
    std::chrono::milliseconds websocket_handshake = std::chrono::seconds(15);
    std::chrono::milliseconds registration = std::chrono::seconds(20);
    // From the first turn of the main loop until the server's welcome.
    std::chrono::milliseconds welcome = std::chrono::seconds(30);
    // Silence before a PING, and the time its PONG has.
    std::chrono::milliseconds ping_after = std::chrono::seconds(180);
    std::chrono::milliseconds pong_within = std::chrono::seconds(20);
    // How long a write to the server may go without the server taking a byte
    // before it is taken to have stopped reading: the 180 s + 20 s a silent
    // server gets.
    std::chrono::milliseconds write_stall = std::chrono::seconds(200);
    std::chrono::milliseconds who_refresh = std::chrono::seconds(300);
    // The spacing of automatic queries.
    std::chrono::milliseconds paced_period = std::chrono::seconds(1);
    // How soon the same "active" typing notification may go out again, and
    // how long an error reply still answers a typing notification.
    std::chrono::milliseconds typing_repeat = std::chrono::seconds(3);
    std::chrono::milliseconds typing_refusal = std::chrono::seconds(10);
};

}  // namespace vorn
