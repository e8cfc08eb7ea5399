// The configuration of a session test against a server on 127.0.0.1: the
// nickname "vorn" and registration and welcome limits short enough that a
// server which stays silent fails the test quickly.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/session/attempt/connection_config.hpp"

namespace vorn::test {

inline ConnectionConfig local_session_config(std::uint16_t port) {
    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.nickname = "vorn";
    config.limits.registration = std::chrono::seconds(2);
    config.limits.welcome = std::chrono::seconds(2);
    return config;
}

}  // namespace vorn::test
