// The server details check: normalisation, every refusal with its sentence
// and the order in which refusals win, and the secret rules.
#include "core/profile/servers/server_details_validation.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "core/base/base64.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {
namespace {

// Runs the details and secret checks against accepted and refused input and compares the exact
// sentences. `refusal` reduces a check of details to its sentence, or to an empty text on success,
// so a table can list both outcomes in one column. Two helpers supply good data: this fingerprint
// with its 32 groups, and `trusted_root`, which pairs encoded bytes with their own fingerprint.
// Cases at the exact limit and one byte beyond it pin the size rules.
const std::string kFingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
    "67:89";

// The sentence of a refusal, or "" when the details pass.
std::string refusal(const ServerDetails& details) {
    auto checked = validate_server_details(details);
    // An empty text stands for success, so this relies on refusals carrying a message that is not
    // empty.
    return checked ? std::string() : checked.error().message;
}

// The check compares a root's stored fingerprint with its bytes, so both members are derived from
// the same `der`. The bytes need not form a certificate: plain text passes the check below.
TrustedRoot trusted_root(std::string_view der) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
    return TrustedRoot{base64::encode(der), certificate_fingerprint(bytes)};
}

TEST(ServerDetailsValidationTest, NormalisesTextsListsAndFingerprints) {
    ServerDetails input;
    // U+3000 and U+00A0 are white space beyond ASCII, so a trim that knows just ASCII blanks would
    // leave them on. The blank middle entry is dropped instead of refused.
    input.alt_nicknames = {" alice_ ", "   ", "\u3000bob\u00A0"};
    input.username = "\tuser ";
    input.realname = "  Real Name ";
    input.autojoin = {" #a ", "", "&b"};
    input.on_connect = {"  ", " /msg NickServ hi "};
    // The same fingerprint in lower case is a repeat of the first.
    std::string lower = kFingerprint;
    for (char& c : lower) {
        // `tolower` is undefined for negative values other than EOF, so the char is made unsigned
        // first. Digits and colons come through unchanged.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The lower-case copy stands first, with blanks around it, so the single result expected below
    // shows that trimming and folding happen before repeats are looked for.
    input.trusted_certificates = {" " + lower + " ", kFingerprint};
    // A blank path counts as given, so it becomes "/"; leaving the member unset would not do that.
    input.websocket = "   ";
    // For Tor the check supplies the local address and port 9050 and clears the username, so the
    // settings that come back differ from these.
    input.proxy = ProxySettings{ProxyKind::Tor, "", 0, "ignored"};
    input.regain = true;
    input.trusted_roots = {trusted_root("certificate bytes")};

    auto checked = validate_server_details(input);
    // Stops the test here on a refusal, since the lines below read the value. gtest evaluates the
    // streamed message just on failure, so `error()` is not called on a success.
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->alt_nicknames, (std::vector<std::string>{"alice_", "bob"}));
    EXPECT_EQ(checked->username, "user");
    EXPECT_EQ(checked->realname, "Real Name");
    EXPECT_EQ(checked->autojoin, (std::vector<std::string>{"#a", "&b"}));
    EXPECT_EQ(checked->on_connect, (std::vector<std::string>{"/msg NickServ hi"}));
    EXPECT_EQ(checked->trusted_certificates, (std::vector<std::string>{kFingerprint}));
    EXPECT_EQ(checked->websocket, std::optional<std::string>("/"));
    EXPECT_EQ(checked->proxy, (ProxySettings{ProxyKind::Tor, "127.0.0.1", 9050, ""}));
    EXPECT_TRUE(checked->regain);
    EXPECT_EQ(checked->trusted_roots, input.trusted_roots);

    // Absent stays absent.
    auto empty = validate_server_details(ServerDetails{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ServerDetails{});
}

// Each case changes one member of default details, which pass on their own, so a sentence can come
// from that member alone.
TEST(ServerDetailsValidationTest, EachFieldRefusesWithItsSentence) {
    using Edit = std::function<void(ServerDetails&)>;
    struct Case {
        std::string name;
        Edit edit;
        std::string sentence;  // "" = accepted
    };
    const std::string fingerprint_sentence = "A trusted certificate's fingerprint is not valid.";
    const std::string nick_sentence = "Enter valid backup nicknames.";
    const std::string user_sentence = "Enter a username without spaces.";
    const std::string path_sentence = "Enter a WebSocket path starting with /, without spaces.";
    const std::string real_sentence = "Enter the real name on one line.";
    const std::string join_sentence = "Enter channels such as #channel, one per line.";
    const std::string command_sentence = "Start each command with /, one per line.";
    const std::string roots_sentence =
        "The trusted certificates could not be read. Choose the file again.";
    const std::string proxy_sentence = "Enter the proxy's address and port.";
    const Case cases[] = {
        {"proxy without address",
         [](auto& d) {
             // The address is filled in, so the refusal comes from port 0.
             d.proxy = ProxySettings{ProxyKind::Socks5, "127.0.0.1", 0, ""};
         },
         proxy_sentence},
        {"proxy of kind none",
         [](auto& d) {
             // With kind none, the leftover address, port and username do not cause a refusal.
             d.proxy = ProxySettings{ProxyKind::None, "h", 1, "u"};
         },
         ""},
        {"empty fingerprint", [](auto& d) { d.trusted_certificates = {"  "}; },
         fingerprint_sentence},
        {"three-digit group at 95 bytes",
         [&](auto& d) { d.trusted_certificates = {"ABC" + kFingerprint.substr(3, 89) + ":AB"}; },
         fingerprint_sentence},
        {"fingerprint", [&](auto& d) { d.trusted_certificates = {kFingerprint}; }, ""},
        {"root that does not match",
         [](auto& d) {
             // The encoding is valid, so this gets past decoding and fails on the fingerprint,
             // which is not that of the byte "x".
             d.trusted_roots = {TrustedRoot{base64::encode(std::string_view("x")), "AA"}};
         },
         roots_sentence},
        {"backup nickname of 64 bytes", [](auto& d) { d.alt_nicknames = {std::string(64, 'n')}; },
         ""},
        {"backup nickname of 65 bytes", [](auto& d) { d.alt_nicknames = {std::string(65, 'n')}; },
         nick_sentence},
        {"backup nickname with a space", [](auto& d) { d.alt_nicknames = {"a b"}; }, nick_sentence},
        {"backup nickname like a channel", [](auto& d) { d.alt_nicknames = {"#a"}; },
         nick_sentence},
        {"empty username", [](auto& d) { d.username = ""; }, ""},
        {"username of 64 bytes", [](auto& d) { d.username = std::string(64, 'u'); }, ""},
        {"username of 65 bytes", [](auto& d) { d.username = std::string(65, 'u'); }, user_sentence},
        {"username with colon first", [](auto& d) { d.username = ":user"; }, user_sentence},
        {"username with at sign", [](auto& d) { d.username = "us@er"; }, user_sentence},
        {"username with ideographic space", [](auto& d) { d.username = "us\u3000er"; },
         user_sentence},
        {"username with C1 control", [](auto& d) { d.username = "us\u0085er"; }, user_sentence},
        {"username with DEL",
         [](auto& d) {
             // The literal is split because a hex escape takes as many hex digits as follow:
             // written in one piece, the "e" would join \x7F.
             d.username =
                 "us\x7F"
                 "er";
         },
         user_sentence},
        {"path with query", [](auto& d) { d.websocket = "/irc?token=abc"; }, ""},
        {"path beyond ASCII", [](auto& d) { d.websocket = "/caf\u00E9"; }, ""},
        {"path without slash", [](auto& d) { d.websocket = "irc?token=abc"; }, path_sentence},
        {"path with number sign", [](auto& d) { d.websocket = "/irc#x"; }, path_sentence},
        {"path with inner space", [](auto& d) { d.websocket = "/a b"; }, path_sentence},
        {"backquote in path", [](auto& d) { d.websocket = "/a`b"; }, path_sentence},
        {"backquote in query", [](auto& d) { d.websocket = "/a?`b"; }, ""},
        {"double quote in path", [](auto& d) { d.websocket = "/a\"b"; }, ""},
        {"double quote in query", [](auto& d) { d.websocket = "/a?\"b"; }, path_sentence},
        {"angle bracket in query", [](auto& d) { d.websocket = "/a?<b"; }, path_sentence},
        {"path of 2048 bytes", [](auto& d) { d.websocket = "/" + std::string(2047, 'p'); }, ""},
        {"path of 2049 bytes", [](auto& d) { d.websocket = "/" + std::string(2048, 'p'); },
         path_sentence},
        {"realname of 200 bytes", [](auto& d) { d.realname = std::string(200, 'r'); }, ""},
        {"realname of 201 bytes", [](auto& d) { d.realname = std::string(201, 'r'); },
         real_sentence},
        {"realname on two lines", [](auto& d) { d.realname = "a\nb"; }, real_sentence},
        {"realname with NUL", [](auto& d) { d.realname = std::string("a\0b", 3); }, real_sentence},
        {"realname with tab inside", [](auto& d) { d.realname = "a\tb"; }, ""},
        {"empty realname", [](auto& d) { d.realname = ""; }, ""},
        {"two channels joined by comma", [](auto& d) { d.autojoin = {"#a,#b"}; }, join_sentence},
        {"channel with key", [](auto& d) { d.autojoin = {"#a key"}; }, join_sentence},
        {"not a channel", [](auto& d) { d.autojoin = {"a"}; }, join_sentence},
        {"one & channel", [](auto& d) { d.autojoin = {"&local"}; }, ""},
        {"command without slash", [](auto& d) { d.on_connect = {"msg x"}; }, command_sentence},
        {"command with NUL", [](auto& d) { d.on_connect = {std::string("/a\0b", 4)}; },
         command_sentence},
        {"command of white space only", [](auto& d) { d.on_connect = {" \t "}; }, ""},
    };
    for (const auto& c : cases) {
        // Details are made anew in each round, so one case's edit cannot reach the next.
        ServerDetails details;
        c.edit(details);
        EXPECT_EQ(refusal(details), c.sentence) << c.name;
    }
}

TEST(ServerDetailsValidationTest, FirstFailingCheckWins) {
    // Each member that has a check is given a fault, so the sentence returned shows which check
    // ran first. The assignments run from the last check to the first, so an early assignment does
    // not mean an early refusal.
    ServerDetails details;
    details.on_connect = {"no slash"};
    details.autojoin = {"nochannel"};
    details.realname = "a\rb";
    details.websocket = "nopath";
    details.username = "a b";
    details.alt_nicknames = {"#x"};
    details.trusted_roots = {TrustedRoot{"!!", "x"}};
    details.trusted_certificates = {"nope"};
    details.proxy = ProxySettings{ProxyKind::Http, "", 0, ""};
    // The pairs follow the order of the checks in `validate_server_details` and `check_fields`,
    // proxy first and on-connect lines last. A check that is moved or added there needs the same
    // change here, or the loop meets the wrong sentence.
    const std::vector<std::pair<std::function<void(ServerDetails&)>, std::string>> order = {
        {[](auto& d) { d.proxy.reset(); }, "Enter the proxy's address and port."},
        {[](auto& d) { d.trusted_certificates.clear(); },
         "A trusted certificate's fingerprint is not valid."},
        {[](auto& d) { d.trusted_roots.clear(); },
         "The trusted certificates could not be read. Choose the file again."},
        {[](auto& d) { d.alt_nicknames.clear(); }, "Enter valid backup nicknames."},
        {[](auto& d) { d.username.clear(); }, "Enter a username without spaces."},
        {[](auto& d) { d.websocket.reset(); },
         "Enter a WebSocket path starting with /, without spaces."},
        {[](auto& d) { d.realname.clear(); }, "Enter the real name on one line."},
        {[](auto& d) { d.autojoin.clear(); }, "Enter channels such as #channel, one per line."},
        {[](auto& d) { d.on_connect.clear(); }, "Start each command with /, one per line."},
    };
    // Each step reports its own sentence, then clears that fault for the next.
    for (const auto& [clear, sentence] : order) {
        EXPECT_EQ(refusal(details), sentence);
        clear(details);
    }
    EXPECT_EQ(refusal(details), "");
}

TEST(ServerDetailsValidationTest, FingerprintShape) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Just the first letter is lowered, so the first group reads "aB": the two cases may mix, even
    // within a group.
    std::string lower = kFingerprint;
    lower[0] = 'a';
    // Lengths of 94 and 96 bytes are refused before a byte is looked at. "G" is no hex digit.
    // "ABC" with 89 and 3 more bytes makes 95 again, but puts a digit at index 2, where a colon
    // belongs; 95 colons fail at index 0, where a digit belongs.
    const Case cases[] = {
        {kFingerprint, true},
        {lower, true},
        {kFingerprint.substr(0, 94), false},
        {kFingerprint + ":", false},
        {"G" + kFingerprint.substr(1), false},
        {"ABC" + kFingerprint.substr(3, 89) + ":AB", false},
        {std::string(95, ':'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_sha256_fingerprint(c.text), c.valid) << c.text;
    }
}

TEST(ServerDetailsValidationTest, ServerPasswordRule) {
    struct Case {
        std::string name;
        std::string password;
        bool valid;
    };
    const Case cases[] = {
        {"one byte", "p", true},
        {"504 bytes", std::string(504, 'p'), true},
        {"505 bytes", std::string(505, 'p'), false},
        {"empty", "", false},
        {"with CR", "a\rb", false},
        {"with LF", "a\nb", false},
        {"with NUL", std::string("a\0b", 3), false},
        {"spaces kept, not trimmed", " pass ", true},
    };
    for (const auto& c : cases) {
        auto checked = validate_server_password(SecretBuffer(c.password));
        // An assertion, because `view()` and `error()` below each need the result to be in the
        // expected state.
        ASSERT_EQ(checked.has_value(), c.valid) << c.name;
        if (c.valid) {
            // Compared with the input to show that an accepted password comes back byte for byte,
            // outer blanks included.
            EXPECT_EQ(checked->view(), c.password) << c.name;
        } else {
            EXPECT_EQ(checked.error(),
                      ProfileError::invalid("Enter a valid server password of at most 504 bytes."))
                << c.name;
        }
    }
}

TEST(ServerDetailsValidationTest, SaslCredentialRule) {
    struct Case {
        std::string name;
        std::string username;
        std::string password;
        bool valid;
    };
    // The two size cases share the same username, so a single extra password byte decides between
    // them. Neither text has a limit of its own; what is measured is the sum.
    const Case cases[] = {
        {"4000 and 96 bytes", std::string(4000, 'u'), std::string(96, 'p'), true},
        {"4000 and 97 bytes", std::string(4000, 'u'), std::string(97, 'p'), false},
        {"empty username", "", "p", false},
        {"empty password", "u", "", false},
        {"NUL in username", std::string("u\0v", 3), "p", false},
        {"NUL in password", "u", std::string("p\0q", 3), false},
        {"spaces kept", " u ", " p ", true},
    };
    for (const auto& c : cases) {
        auto checked = validate_sasl_credentials(c.username, SecretBuffer(c.password));
        ASSERT_EQ(checked.has_value(), c.valid) << c.name;
        if (c.valid) {
            // `c` is const, so the call got a copy of the username and the original is still there
            // to compare with.
            EXPECT_EQ(checked->username, c.username) << c.name;
            EXPECT_EQ(checked->password.view(), c.password) << c.name;
        } else {
            // One sentence stands for each fault here, so a caller cannot tell from it which of
            // the two texts was refused.
            EXPECT_EQ(checked.error(),
                      ProfileError::invalid("Enter a valid SASL username and password."))
                << c.name;
        }
    }
}

}  // namespace
}  // namespace vorn
