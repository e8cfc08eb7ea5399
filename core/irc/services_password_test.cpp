/*
 * Runs the masking of typed messages and of stored echo lines over tables of cases. Each table
 * mixes inputs that must come back masked with close relatives that must give nullopt, such as a
 * command lacking its password or a word that merely starts like a command. Both tests share one
 * case type and compare the whole returned text, so changed blanks or letter case would fail as
 * well.
 */
#include "core/irc/services_password.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// In the first test the text is a message as typed; in the second it is the complete stored line,
// with arrow and target.
struct MaskCase {
    // Printed when the case fails, to tell which row of the table it was.
    const char* name;
    std::string target;
    std::string text;
    std::optional<std::string> saved;  // nothing: saved as typed
};

TEST(ServicesPassword, MasksThePasswordAndKeepsTheRestOfTheLine) {
    // Two rows show where the mask ends. "IDENTIFY   hunter2 " keeps the three blanks before the
    // password but loses the one after it, as the mask runs to the end of the line; REGISTER keeps
    // what follows. "IDENTIFY hunter2" is masked for NickServ but not for ChanServ, where a single
    // argument stands in the channel's place.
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
        {"chanserv's id, the short form of its identify", "ChanServ", "ID #vorn hunter2",
         "ID #vorn ********"},
        {"chanserv's id, password with spaces", "chanserv@services.example", "id\t#vorn pass word",
         "id\t#vorn ********"},
        {"chanserv's id without a channel", "ChanServ", "ID hunter2", std::nullopt},
        {"chanserv's id without a password", "ChanServ", "ID #vorn", std::nullopt},
        {"another chanserv command", "ChanServ", "OP #vorn hunter2", std::nullopt},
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

// The line a notice sent without an echo leaves holds the notice's text
// after its target; only that text is masked, as a message's would be.
TEST(ServicesPassword, MasksTheLineANoticeLeavesAsItsText) {
    // Pins the exact form that mask_local_echo takes apart; a change to the arrow or the separator
    // in just one place shows up here.
    EXPECT_EQ(local_echo_text("NickServ", "IDENTIFY hunter2"), "\u2192 NickServ: IDENTIFY hunter2");
    // A line is turned down for one of two reasons. Either its beginning does not fit, as with
    // another target, a missing arrow or no blank after the colon, or the beginning fits and the
    // text after it holds no password for that target.
    const std::vector<MaskCase> cases = {
        {"identify", "NickServ", "\u2192 NickServ: IDENTIFY hunter2",
         "\u2192 NickServ: IDENTIFY ********"},
        {"id with account", "nickserv@services.example",
         "\u2192 nickserv@services.example: id alice hunter2",
         "\u2192 nickserv@services.example: id alice ********"},
        {"chanserv's id", "ChanServ", "\u2192 ChanServ: ID #vorn hunter2",
         "\u2192 ChanServ: ID #vorn ********"},
        {"not a password", "NickServ", "\u2192 NickServ: HELP IDENTIFY", std::nullopt},
        {"no password", "NickServ", "\u2192 NickServ: IDENTIFY", std::nullopt},
        {"another target's line", "NickServ", "\u2192 alice: IDENTIFY hunter2", std::nullopt},
        {"another service's form", "ChanServ", "\u2192 ChanServ: IDENTIFY hunter2", std::nullopt},
        {"not the line of a notice", "NickServ", "IDENTIFY hunter2", std::nullopt},
        {"no blank after the colon", "NickServ", "\u2192 NickServ:IDENTIFY hunter2", std::nullopt},
        {"to someone else", "alice", "\u2192 alice: IDENTIFY hunter2", std::nullopt},
    };
    for (const auto& c : cases) {
        // The target is passed apart from the line because the line has to name that same target
        // to be masked.
        EXPECT_EQ(mask_local_echo(c.target, c.text), c.saved) << c.name;
    }
}

}  // namespace
}  // namespace vorn
