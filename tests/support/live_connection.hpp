// One client connection to a live IRC server on 127.0.0.1 (a peer fixture),
// in plain text or over TLS, driven from the test thread: vorn's own
// registration on it, then raw lines both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/line_reader.hpp"
#include "core/net/registration.hpp"
#include "core/net/tls_client.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn::test {

using RegistrationOutcome = Result<Registered, RegistrationFailure>;

class LiveConnection {
public:
    // Plain text; throws when the server does not accept the connection.
    explicit LiveConnection(std::uint16_t port);
    // TLS with `options`; connected() tells whether the handshake succeeded.
    LiveConnection(std::uint16_t port, TlsOptions options);
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;
    ~LiveConnection();

    bool connected() const { return m_stream != nullptr; }
    // What the TLS handshake reported; empty in plain text.
    const TlsReport& report() const { return m_report; }

    RegistrationOutcome register_as(RegistrationContext& context, SaslMethod sasl = NoSasl{});

    // The first line whose command is `command` and whose source begins with
    // `source` (at most 100 lines on), or what ended the stream first.
    std::string read_until(const std::string& command, const std::string& source = "");

    // Every line up to and including the first whose command is `command`
    // and whose text contains `text` (at most 200 lines on); the last entry
    // is what ended the stream when it ended first.
    std::vector<std::string> read_lines_until(const std::string& command, const std::string& text);

    void send(const std::string& bytes);

private:
    void start(std::shared_ptr<ByteStream> stream);

    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
    Strand m_strand;
    TlsReport m_report;
    std::shared_ptr<ByteStream> m_stream;
    std::optional<LineReceiver> m_lines;
};

}  // namespace vorn::test
