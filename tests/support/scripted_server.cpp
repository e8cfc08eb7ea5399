// ScriptedServer: starts the Python scripted server, reads the port it
// chose from its port file, and collects its verdict and SOCKS5 records.
#include "tests/support/scripted_server.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/base/fatal_error.hpp"

namespace vorn::test {
namespace {

// Runs a Python scripted server as a child process and talks to it through files in one private
// folder. The constructor writes the script there, starts the server and polls the port file until
// it holds a usable port. After that, marks, SOCKS5 records and error text pass through the same
// folder. finish() stores the outcome once, and the destructor looks at that stored outcome to
// decide whether it still has to judge the run itself.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port == 0) {
        return std::nullopt;
    }
    return port;
}

// Reverses the escaping the server uses for recorded bytes (Python's repr).
std::string unescape_recorded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char e = text[++i];
        // In a\x20b the x is at index 2, so the digits "20" give a space; i moves to 4 and the
        // loop goes on at b.
        if (e == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
    }
    return out;
}

}  // namespace

// An empty variable is refused like an unset one, since the constructor's path would otherwise
// begin at the file system root.
std::string source_dir() {
    const char* dir = std::getenv("VORN_SOURCE_DIR");
    if (dir == nullptr || *dir == '\0') {
        throw FatalError("VORN_SOURCE_DIR is not set");
    }
    return dir;
}

std::string peer_python() {
    // Debian's interpreter: the first python3 on PATH may not see its packages.
    return "/usr/bin/python3";
}

std::string canned_script(std::string_view name) {
    const auto path = std::filesystem::path(source_dir()) / "tests/peers/scripts" /
                      (std::string(name) + ".script");
    std::string text = read_file(path);
    if (text.empty()) {
        throw FatalError("no canned script " + path.string());
    }
    return text;
}

ScriptedServer::ScriptedServer(std::string_view script, ScriptedServerOptions options) {
    const auto script_path = m_dir.path() / "script";
    const auto port_path = m_dir.path() / "port";
    write_file(script_path, script);
    std::vector<std::string> argv = {peer_python(),
                                     source_dir() + "/tests/peers/scripted_server.py", "--script",
                                     script_path.string(), "--port-file", port_path.string(),
                                     "--record", (m_dir.path() / "socks5").string(),
                                     "--step-timeout", std::to_string(options.step_timeout_seconds),
                                     // The whole script's limit: the hang limit's, not the server's
                                     // own default of a minute.
                                     "--timeout", "280"};
    if (!options.tls_cert.empty()) {
        argv.insert(argv.end(), {"--tls", options.tls_cert, options.tls_key});
    }
    if (options.websocket) {
        argv.emplace_back("--websocket");
    }
    if (options.socks5_tor) {
        argv.emplace_back("--socks5-tor");
    }
    if (options.concurrent) {
        argv.emplace_back("--concurrent");
    }
    // The server's stderr goes to a file so that its explanation can still be read after it has
    // ended.
    m_process.emplace(argv, std::vector<std::string>{}, "/dev/null",
                      (m_dir.path() / "stderr").string());
    // At most 1000 rounds of 10 ms, about 10 s. The wait doubles as the pause between reads and
    // ends the loop early if the server exits.
    for (int i = 0; i < 1000; ++i) {
        if (auto port = parse_port(read_file(port_path))) {
            m_port = *port;
            return;
        }
        if (m_process->wait_for(std::chrono::milliseconds(10))) {
            break;
        }
    }
    m_process->stop();
    throw FatalError("the scripted server did not start: " + read_file(m_dir.path() / "stderr"));
}

ScriptedServer::~ScriptedServer() {
    if (m_outcome) {
        return;
    }
    // With no time allowed, a server still running is stopped and counts as not completed.
    auto outcome = finish(std::chrono::milliseconds(0));
    if (!outcome.completed) {
        ADD_FAILURE() << "the scripted server's script did not complete: " << outcome.stderr_text;
    }
}

ScriptOutcome ScriptedServer::finish(std::chrono::milliseconds limit) {
    // Later calls get the first outcome again, whatever their limit.
    if (m_outcome) {
        return *m_outcome;
    }
    ScriptOutcome outcome;
    if (auto status = m_process->wait_for(limit)) {
        outcome.exit_status = *status;
    } else {
        // exit_status keeps its default of -1 here, so a stopped run never counts as completed.
        m_process->stop();
    }
    outcome.completed = outcome.exit_status == 0;
    outcome.stderr_text = read_file(m_dir.path() / "stderr");
    if (outcome.exit_status == -1 && outcome.stderr_text.empty()) {
        outcome.stderr_text = "the script was still running and was stopped";
    }
    m_outcome = outcome;
    return outcome;
}

std::vector<Socks5Login> ScriptedServer::socks5_logins() const {
    std::vector<Socks5Login> logins;
    std::istringstream in(read_file(m_dir.path() / "socks5"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '\t')) {
            fields.push_back(field);
        }
        // Tabs separate the columns. getline yields no field after a trailing tab, so a line with
        // an empty port has three fields and is skipped.
        if (fields.size() != 4) {
            continue;
        }
        Socks5Login login{unescape_recorded(fields[0]), unescape_recorded(fields[1]), fields[2], 0};
        // An unreadable port becomes 0 and the login is still reported.
        login.port = parse_port(fields[3]).value_or(0);
        logins.push_back(std::move(login));
    }
    return logins;
}

// Marks share the folder with the files script, port, socks5 and stderr, so a mark must not take
// one of those names.
void ScriptedServer::put_mark(std::string_view name) const {
    write_file(m_dir.path() / name, "");
}

// Only the file's existence counts, so a mark made by put_mark() is seen here too.
bool ScriptedServer::has_mark(std::string_view name) const {
    return std::filesystem::exists(m_dir.path() / name);
}

}  // namespace vorn::test
