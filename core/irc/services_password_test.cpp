#include "core/irc/services_password.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

struct MaskCase {
    const char* name;
    std::string target;
    std::string text;
    std::optional<std::string> saved;  // nothing: saved as typed
};

TEST(ServicesPassword, MasksThePasswordAndKeepsTheRestOfTheLine) {
    const std::vector<MaskCase> cases = {
        {"identify", "NickServ", "IDENTIFY hunter2", "IDENTIFY ********"},
        {"identify with account", "NickServ", "identify alice hunter2", "identify alice ********"},
        {"identify, password with spaces", "nickserv", "IDENTIFY alice pass word",
         "IDENTIFY alice ********"},
        {"register keeps the e-mail", "NICKSERV", "REGISTER hunter2 a@example.org",
         "REGISTER ******** a@example.org"},
        {"register alone", "NickServ", "Register hunter2", "Register ********"},
        {"ghost", "NickServ", "GHOST alice hunter2", "GHOST alice ********"},
        {"recover", "NickServ", "RECOVER alice hunter2", "RECOVER alice ********"},
        {"regain", "NickServ", "regain alice hunter2", "regain alice ********"},
        {"extra blanks stay", "NickServ", "IDENTIFY   hunter2 ", "IDENTIFY   ********"},
        {"a short password keeps its length hidden", "NickServ", "IDENTIFY x", "IDENTIFY ********"},
        {"id, the short form of identify", "NickServ", "ID hunter2", "ID ********"},
        {"id with account", "nickserv@services.example", "id alice\thunter2", "id alice\t********"},
        {"id, password with spaces", "NickServ", "Id alice pass word", "Id alice ********"},
        {"regain without a password", "NickServ", "REGAIN alice", std::nullopt},
        {"id without a password", "NickServ", "ID", std::nullopt},
        {"id to another service", "ChanServ", "ID #vorn hunter2", std::nullopt},
        {"a word that only begins like id", "NickServ", "IDS hunter2", std::nullopt},
        {"identify without a password", "NickServ", "IDENTIFY", std::nullopt},
        {"other commands", "NickServ", "HELP REGISTER", std::nullopt},
        {"other targets", "ChanServ", "IDENTIFY hunter2", std::nullopt},
        {"a nickname that only begins like it", "NickServ2", "IDENTIFY hunter2", std::nullopt},
        {"a word that only begins like a command", "NickServ", "IDENTIFYING hunter2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_services_password(c.target, c.text), c.saved) << c.name;
    }
}

}  // namespace
}  // namespace vorn
