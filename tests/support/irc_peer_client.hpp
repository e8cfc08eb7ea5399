// A plain IRC client of a test's own on a real server: registered on
// construction, answering PINGs while it waits for the lines the test wants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "tests/support/tcp_client.hpp"

namespace vorn::test {

class IrcClient {
public:
    IrcClient(std::uint16_t port, std::string nick) : m_client(port), m_nick(std::move(nick)) {
        send("NICK " + m_nick);
        send("USER " + m_nick + " 0 * :peer");
        wait_for(" 001 ");
    }

    void send(const std::string& line) { ASSERT_TRUE(m_client.send(line + "\r\n")); }

    // The first line holding `text`, answering PINGs on the way; empty (and
    // a test failure) when none came within 20 s.
    std::string wait_for(const std::string& text) {
        for (;;) {
            auto line = m_client.read_line(std::chrono::seconds(20));
            if (!line) {
                ADD_FAILURE() << m_nick << " never saw " << text;
                return {};
            }
            if (line->rfind("PING ", 0) == 0) {
                send("PONG " + line->substr(5));
                continue;
            }
            if (line->find(text) != std::string::npos) {
                return *line;
            }
        }
    }

    const std::string& nick() const { return m_nick; }

private:
    TcpClient m_client;
    std::string m_nick;
};

}  // namespace vorn::test
