/*
 * Drives a live IRC connection through making a services account and through asking about a
 * nickname. Registration goes step by step: log on under the nickname, REGISTER with NickServ,
 * then CERT ADD if a fingerprint was given, and each reply is checked before the next command goes
 * out. The lookup sends WHOIS and builds its answer from the numerics read up to 318.
 */
#include "tests/support/services_accounts.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/irc/message.hpp"

namespace vorn::test {

namespace {

// A certificate fingerprint as the services keep it: lower-case hex without
// separators.
std::string services_fingerprint(const std::string& fingerprint) {
    // For example "AB:0F" becomes "ab0f".
    std::string hex;
    for (const char c : fingerprint) {
        if (c != ':') {
            // tolower is undefined for negative values other than EOF, hence the cast to unsigned
            // char.
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

}  // namespace

bool register_services_account(LiveConnection& connection, const std::string& account,
                               const std::string& password,
                               const std::optional<std::string>& fingerprint) {
    RegistrationContext context;
    context.nickname = account;
    if (auto outcome = connection.register_as(context, NoSasl{}); !outcome) {
        ADD_FAILURE() << "registering " << account << ": " << outcome.error();
        return false;
    }
    // The spaces around the name make it match as a whole parameter: a welcome to "bob2" does not
    // pass for "bob".
    if (const std::string welcome = connection.read_until("001");
        welcome.find(" 001 " + account + " ") == std::string::npos) {
        ADD_FAILURE() << "no welcome for " << account << ": " << welcome;
        return false;
    }
    connection.send("PRIVMSG NickServ :REGISTER " + password + " " + account + "@vorn.test\r\n");
    if (const std::string registered = connection.read_until("NOTICE", "NickServ!");
        registered.find("registered") == std::string::npos) {
        ADD_FAILURE() << "NickServ REGISTER: " << registered;
        return false;
    }
    if (fingerprint) {
        connection.send("PRIVMSG NickServ :CERT ADD\r\n");
        // Success is judged by the fingerprint appearing in the reply, so a different certificate
        // on the connection fails here.
        if (const std::string added = connection.read_until("NOTICE", "NickServ!");
            added.find(services_fingerprint(*fingerprint)) == std::string::npos) {
            ADD_FAILURE() << "NickServ CERT ADD: " << added;
            return false;
        }
    }
    connection.send("QUIT\r\n");
    return true;
}

WhoisAnswer whois(LiveConnection& connection, const std::string& nickname) {
    connection.send("WHOIS " + nickname + "\r\n");
    WhoisAnswer answer;
    for (const std::string& line : connection.read_lines_until("318", nickname)) {
        auto message = parse_message(line);
        // In these numerics params[0] is the asker and params[1] the nickname asked about,
        // compared exactly, case included.
        if (!message || message->params.size() < 3 || message->params[1] != nickname) {
            continue;
        }
        if (message->command == "311") {
            answer.present = true;
        } else if (message->command == "330") {
            // 330 carries asker, nickname, account; without that line the account stays empty.
            answer.account = message->params[2];
        }
    }
    return answer;
}

}  // namespace vorn::test
