// The server details document: defaults, both forms, all-or-nothing reading
// and the exact text written.
#include "core/profile/servers/server_details.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorn {
namespace {

// Checks reading and writing of the details document against fixed texts. `with` starts from
// default details and lets a lambda change a few members, so an expected value names just what
// differs from the defaults. One test reads a table of texts, where an expected nullopt means the
// text must be refused; the other compares the written text exactly and reads it back.
ServerDetails with(auto change) {
    ServerDetails details;
    change(details);
    return details;
}

// A document may leave keys out, and those members keep their defaults, but one wrong value
// refuses the text as a whole. Null is taken for the two optional members and refused for lists,
// texts and the flag.
TEST(ServerDetailsDocument, ReadsByTheDocumentRules) {
    const struct {
        std::string text;
        std::optional<ServerDetails> expected;
    } cases[] = {
        {"{}", ServerDetails{}},
        {"[]", ServerDetails{}},
        {R"({"proxy":null,"websocket":null})", ServerDetails{}},
        {R"({"proxy":{"kind":"none"}})", with([](auto& d) { d.proxy = ProxySettings{}; })},
        {R"({"websocket":""})", with([](auto& d) { d.websocket = ""; })},
        {R"([["alt1","alt2"],"user","Real Name"])", with([](auto& d) {
             // An array is read by position: three items fill the table's first three rows and the
             // rest stay at their defaults. The last array among these cases has eleven items for
             // ten rows and is refused.
             d.alt_nicknames = {"alt1", "alt2"};
             d.username = "user";
             d.realname = "Real Name";
         })},
        {R"({"trustedRoots":[{"der":"QQ=="},["a","b"]],"regain":true})", with([](auto& d) {
             // Roots come in both forms too: the object gives just `der`, so the second member
             // stays empty, while the array fills both by position.
             d.trusted_roots = {TrustedRoot{"QQ==", ""}, TrustedRoot{"a", "b"}};
             d.regain = true;
         })},
        // Texts come back exactly as stored; checking them is the save's job.
        {R"({"autojoin":[" #a ","#a"],"onConnect":["/msg x y"],"trustedCertificates":["ab"]})",
         with([](auto& d) {
             d.autojoin = {" #a ", "#a"};
             d.on_connect = {"/msg x y"};
             d.trusted_certificates = {"ab"};
         })},
        {R"({"regain":null})", std::nullopt},
        {R"({"altNicknames":["a",1]})", std::nullopt},
        {R"({"altNicknames":null})", std::nullopt},
        {R"({"username":null})", std::nullopt},
        {R"({"proxy":"none"})", std::nullopt},
        {R"({"proxy":{"port":-1}})", std::nullopt},
        {R"({"websocket":false})", std::nullopt},
        {R"({"trustedRoots":[["a","b","c"]]})", std::nullopt},
        {R"({"trustedRoots":[null]})", std::nullopt},
        {R"({"regain":true,"regain":true})", std::nullopt},
        {R"([[],"","",[],[],false,[],[],null,null,null])", std::nullopt},
        {"\"{}\"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_server_details(c.text);
        // An assertion, since `*c.expected` below may be read only when both sides hold a value.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST(ServerDetailsDocument, WritesAllTenKeysInOrder) {
    EXPECT_EQ(serialize_server_details(ServerDetails{}),
              R"({"altNicknames":[],"username":"","realname":"","autojoin":[],"onConnect":[],)"
              R"("regain":false,"trustedRoots":[],"trustedCertificates":[],"proxy":null,)"
              R"("websocket":null})");
    const ServerDetails full = with([](auto& d) {
        d.alt_nicknames = {"n_"};
        d.username = "u";
        d.realname = "R";
        d.autojoin = {"#c"};
        d.on_connect = {"/join #d"};
        d.regain = true;
        d.trusted_roots = {TrustedRoot{"QQ==", "AB"}};
        d.trusted_certificates = {"CD"};
        d.proxy = ProxySettings{ProxyKind::Socks5, "::1", 1080, "me"};
        d.websocket = "/irc";
    });
    const std::string text = serialize_server_details(full);
    EXPECT_EQ(text, R"({"altNicknames":["n_"],"username":"u","realname":"R","autojoin":["#c"],)"
                    R"("onConnect":["/join #d"],"regain":true,"trustedRoots":[{"der":"QQ==",)"
                    R"("sha256":"AB"}],"trustedCertificates":["CD"],"proxy":{"kind":"socks5",)"
                    R"("host":"::1","port":1080,"username":"me"},"websocket":"/irc"})");
    // Reading the text back catches a member that is written but not restored.
    EXPECT_EQ(read_server_details(text).value(), full);
}

}  // namespace
}  // namespace vorn
