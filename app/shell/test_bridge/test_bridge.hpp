// `vorn --serve`: the browser test bridge. It serves the embedded page and
// the program's commands over HTTP on 127.0.0.1 so a headless browser can
// drive the real program in tests. Only a caller holding the per-run token
// reaches it; the window's shell plugins are recorded fakes there.
//
// Requests, each with the token (header X-Vorn-Token, or ?token= in the
// address), except the page's script, style and font files, which hold
// nothing secret and are served to anyone. No cookie carries the token: a
// cookie is scoped by host, not port, so a browser would hand it to every
// other service on 127.0.0.1.
//   GET  /?token=T               the page (also for every unknown path)
//   POST /api/command/<command>  JSON arguments in, the JSON reply out; a
//                                failure is non-2xx with the sentence as a
//                                JSON string
//   GET  /api/events?token=T     the shell events the page listens for, as
//                                a server-sent event stream
//   POST /api/test/quit-requested, /api/test/close-requested
//                                raise that shell event, as the tray's quit
//                                item and the window's close button do
//   GET  /api/test/calls         the shell plugin calls recorded so far
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "app/shell/command_invocation.hpp"

namespace vorn {

// Ends a running bridge with an exit status, from any thread: what the
// program's own exit request does under --serve. A request made before the
// bridge runs ends it as soon as it has started.
class TestBridgeExit {
public:
    void request(int status);

    // For the bridge: how it is stopped while it runs (empty once it ended).
    void attach(std::function<void(int)> stop);

private:
    std::mutex m_mutex;
    std::function<void(int)> m_stop;
    std::optional<int> m_requested;
};

struct TestBridgeOptions {
    std::uint16_t port = 0;  // 0: a free port chosen by the system
    // A connection that has not sent a whole request for this long is
    // closed, so idle connections cannot hold the bridge's descriptors.
    std::chrono::milliseconds idle_limit = std::chrono::seconds(30);
    // A connection that has not yet made one request with the token is
    // closed this long after it was accepted, whatever it sends meanwhile
    // (after the answer being written, if any), so callers without the token
    // cannot hold the bridge's connections. A refused request closes its
    // connection at once. For both limits a request counts as sent when the
    // bridge finds it whole, however late its one thread gets to the limit:
    // it is answered before the connection closes.
    std::chrono::milliseconds untrusted_limit = std::chrono::seconds(5);
    // Where the page's address (with its token) is written; stdout when null.
    std::ostream* announce = nullptr;
    std::shared_ptr<TestBridgeExit> exit;  // optional
};

// Serves until SIGINT or SIGTERM (status 0), until the page destroys its
// window (status 0) or until `options.exit` is requested; returns the
// process exit status (1 when the bridge could not start).
int run_test_bridge(const TestBridgeOptions& options, CommandHandler handler);

}  // namespace vorn
