// Accounts of the InspIRCd fixture's services, made the way a user makes
// them: NickServ REGISTER over a connection of their own, and for SASL
// EXTERNAL, CERT ADD over a connection that presents the certificate (the
// services add only the fingerprint in use). WHOIS tells which account a
// nickname is logged in to.
#pragma once

#include <optional>
#include <string>

#include "tests/support/live_connection.hpp"

namespace vorn::test {

// Registers the nickname `account` on `connection` (connected, not yet
// registered) and makes it an account with `password`; with `fingerprint`,
// the certificate of the connection is added to it and must show that
// fingerprint (as certificate_fingerprint writes it). Quits afterwards. Reports a failure and
// answers false when the services refuse.
bool register_services_account(LiveConnection& connection, const std::string& account,
                               const std::string& password,
                               const std::optional<std::string>& fingerprint = std::nullopt);

struct WhoisAnswer {
    bool present = false;                // the server knows the nickname
    std::optional<std::string> account;  // the account it is logged in to
};

// Asks about `nickname` over `connection`, registered already.
WhoisAnswer whois(LiveConnection& connection, const std::string& nickname);

}  // namespace vorn::test
