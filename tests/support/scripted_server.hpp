// ScriptedServer runs vorn's scripted IRC test server (tests/peers/
// scripted_server.py) as a child process for one test: it writes the script
// to a private folder, starts the server on a port of 127.0.0.1 chosen by the
// system, waits until it listens and, at the end, tells whether the client
// followed the script. The script language is described at the top of the
// Python program; canned scripts live in tests/peers/scripts/.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"

namespace vorn::test {

struct ScriptedServerOptions {
    // Serve TLS with this certificate chain and key (PEM files).
    std::string tls_cert{};
    std::string tls_key{};
    bool websocket = false;   // IRC over WebSocket (wss with TLS)
    bool socks5_tor = false;  // a Tor-like SOCKS5 front before the script
    bool concurrent = false;  // each connection plays at once, not after the previous one
    // How long one step may wait for the client. A loaded machine may take
    // long over any step, so only a hang should run into this; the test's
    // hang limit (300 s) bounds the whole run.
    double step_timeout_seconds = 240;
};

// How a scripted server run ended.
struct ScriptOutcome {
    bool completed = false;   // the whole script ran as written
    int exit_status = -1;     // 0 completed, 1 the client deviated, 2 bad script, -1 stopped
    std::string stderr_text;  // the server's explanation when it did not complete
};

// One SOCKS5 login the Tor-like front saw, with the target asked for.
struct Socks5Login {
    std::string username;
    std::string password;
    std::string host;
    std::uint16_t port = 0;
};

class ScriptedServer {
public:
    // Starts the server and waits (up to 10 s) until it listens. Throws
    // FatalError when it does not come up (with its stderr in the text).
    explicit ScriptedServer(std::string_view script, ScriptedServerOptions options = {});
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    // Stops a server still running. A test that never called finish() gets a
    // test failure when the script did not complete.
    ~ScriptedServer();

    std::uint16_t port() const { return m_port; }

    // Waits up to `limit` for the script to end and reports how it went; a
    // server still running then is stopped and reported as not completed.
    ScriptOutcome finish(std::chrono::milliseconds limit = std::chrono::seconds(240));

    // The SOCKS5 logins seen so far, in connection order (Tor-like mode).
    std::vector<Socks5Login> socks5_logins() const;

    // Puts the mark `name` that an "await-mark" step waits for.
    void put_mark(std::string_view name) const;
    // Whether the script has passed its "mark" step of `name`.
    bool has_mark(std::string_view name) const;

private:
    test::TempFolder m_dir;
    std::optional<ChildProcess> m_process;
    std::uint16_t m_port = 0;
    std::optional<ScriptOutcome> m_outcome;
};

// The text of the canned script tests/peers/scripts/<name>.script.
std::string canned_script(std::string_view name);

// The source tree's root (VORN_SOURCE_DIR) and the Python the peers need.
std::string source_dir();
std::string peer_python();

}  // namespace vorn::test
