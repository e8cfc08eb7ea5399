// The facts a running test peer published: each CTest fixture of tests/peers
// writes <peer>.env (NAME_PORT=... lines) into the peers folder, and the tests
// that require the fixture find that folder in VORN_PEERS_DIR.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::test {

class PeerEnv {
public:
    explicit PeerEnv(std::map<std::string, std::string> values) : m_values(std::move(values)) {}

    // The value of `key`; throws FatalError when the peer did not publish it.
    const std::string& get(std::string_view key) const;
    // The value of `key` read as a TCP port; throws FatalError when it is not one.
    std::uint16_t port(std::string_view key) const;

private:
    std::map<std::string, std::string> m_values;
};

// Reads $VORN_PEERS_DIR/<peer>.env, e.g. read_peer_env("inspircd"). Fails with
// a sentence when the variable is unset or the file is missing or malformed.
Result<PeerEnv> read_peer_env(std::string_view peer);

// read_peer_env for a peer the test cannot go without: throws FatalError
// with the sentence instead.
PeerEnv required_peer_env(std::string_view peer);

// A fresh nickname per run, so a rerun against a live fixture never collides.
// Short enough for servers that allow nine characters.
std::string unique_nick(std::string_view prefix);

// A fresh password for an account the test registers with the services.
std::string fresh_password();

// Parses the text of an env file: one NAME=value per line, blank lines allowed.
Result<PeerEnv> parse_peer_env(std::string_view text);

}  // namespace vorn::test
