// `vorn-serve`: the browser test bridge with the real embedded page and a
// handler of test commands in place of the program's dispatcher, so the
// bridge and the page can be driven in Chromium on their own.
//
// Test commands: "about" (a fixed reply), "echo" (the arguments back),
// "echo_later" (the same, answered from another thread), "fail" (a failure
// sentence), "drop" (never answered: the reply is dropped), "hold"
// (answered only after the bridge has ended) and "stall" (holds the bridge's
// one thread until a line comes on standard input, as a bridge busy with
// other work would be). Every command name received is written to standard
// error as "command: <name>", so a test can see what the page called. The
// options "--idle-ms N" and "--untrusted-ms N" set the bridge's idle limit
// and its limit for connections without the token.
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/test_bridge/test_bridge.hpp"

int main(int argc, char** argv) {
    std::mutex log_mutex;
    std::vector<std::jthread> late_replies;
    std::vector<vorn::CommandReply> held;
    vorn::TestBridgeOptions options;
    // Other limits than the defaults, so a test of idle connections need not
    // wait for them, or can tell which limit closed a connection.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        const auto limit = std::chrono::milliseconds(std::stol(argv[i + 1]));
        if (option == "--idle-ms") {
            options.idle_limit = limit;
        } else if (option == "--untrusted-ms") {
            options.untrusted_limit = limit;
        }
    }
    int status = vorn::run_test_bridge(options, [&](vorn::CommandInvocation& call) {
        {
            std::lock_guard lock(log_mutex);
            std::cerr << "command: " << call.name << std::endl;
        }
        if (call.name == "about") {
            call.reply.send(
                std::string(R"({"version":"0.1.0","platform":"linux","arch":"x86_64"})"));
        } else if (call.name == "echo") {
            call.reply.send(call.body);
        } else if (call.name == "echo_later") {
            late_replies.emplace_back([reply = std::move(call.reply), body = call.body]() mutable {
                reply.send(std::move(body));
            });
        } else if (call.name == "drop") {
            vorn::CommandReply dropped = std::move(call.reply);
        } else if (call.name == "hold") {
            held.push_back(std::move(call.reply));
        } else if (call.name == "stall") {
            std::string line;
            std::getline(std::cin, line);
            call.reply.send(std::string("null"));
        } else if (call.name == "fail") {
            call.reply.send(vorn::fail(std::string("The local profile is unavailable.")));
        } else {
            return false;
        }
        return true;
    });
    for (vorn::CommandReply& reply : held) {
        reply.send(std::string("null"));
    }
    return status;
}
