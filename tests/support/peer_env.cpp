// Reading the env files of the test peers.
#include "tests/support/peer_env.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/base/fatal_error.hpp"
#include "tests/support/text_files.hpp"

namespace vorn::test {

const std::string& PeerEnv::get(std::string_view key) const {
    auto it = m_values.find(std::string(key));
    if (it == m_values.end()) {
        throw FatalError("the peer did not publish " + std::string(key));
    }
    return it->second;
}

std::uint16_t PeerEnv::port(std::string_view key) const {
    const std::string& text = get(key);
    std::uint16_t port = 0;
    // from_chars skips no white space and reports overflow: "70000" gives an error, "80x" stops
    // before the end, and an empty text is invalid. Zero parses, so it is refused separately.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port == 0) {
        throw FatalError(std::string(key) + " is not a port: " + text);
    }
    return port;
}

Result<PeerEnv> parse_peer_env(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole: "A=1\nB=2" gives "A=1", then "B=2", and
        // the emptied rest ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        auto eq = line.find('=');
        // An empty name is refused, but an empty value is allowed: "A=" stores "".
        if (eq == std::string_view::npos || eq == 0) {
            return fail(Error{"malformed peer env line: " + std::string(line)});
        }
        // Only the first '=' splits, so "K=a=b" stores "a=b" under K. Nothing is trimmed, and a
        // repeated name keeps its last value.
        values[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return PeerEnv(std::move(values));
}

Result<PeerEnv> read_peer_env(std::string_view peer) {
    const char* dir = std::getenv("VORN_PEERS_DIR");
    // An empty variable counts as unset; otherwise the path would be relative to the working
    // directory.
    if (dir == nullptr || *dir == '\0') {
        return fail(Error{"VORN_PEERS_DIR is not set: the test must require the peer's fixture"});
    }
    const auto path = std::filesystem::path(dir) / (std::string(peer) + ".env");
    if (!std::filesystem::exists(path)) {
        return fail(
            Error{"no " + path.string() + ": the " + std::string(peer) + " fixture did not start"});
    }
    return parse_peer_env(read_file(path));
}

PeerEnv required_peer_env(std::string_view peer) {
    auto env = read_peer_env(peer);
    if (!env) {
        throw FatalError(env.error().message);
    }
    return *std::move(env);
}

std::string unique_nick(std::string_view prefix) {
    std::random_device random;
    // Adds one to five digits without padding, so a prefix of at most four characters keeps within
    // nine.
    return std::string(prefix) + std::to_string(random() % 100000);
}

std::string fresh_password() {
    std::string password = "pw";
    std::mt19937_64 random{std::random_device{}()};
    for (int i = 0; i < 16; ++i) {
        // The remainder runs from 0 to 35, which covers the 36 characters and never reaches the
        // literal's closing null. With "pw" the password has 18 characters, all lower-case letters
        // or digits.
        password += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    return password;
}

}  // namespace vorn::test
