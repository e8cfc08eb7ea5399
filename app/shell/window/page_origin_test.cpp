/*
 * Checks the address rules as plain functions, with no window or display: which addresses the view
 * may show, how a command's name is read from its address, and which callers are let through.
 */
#include "app/shell/window/page_origin.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(PageOrigin, OnlyThePagesOwnOriginMayBeShown) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    // The refused addresses mostly differ from a good one in one part, such as port, user or host,
    // so that dropping a single check makes a case fail.
    const Case cases[] = {
        {"vorn://localhost/index.html", true},
        {"vorn://localhost/", true},
        {"VORN://localhost/assets/x.js", true},
        {"vorn://localhost:80/", false},
        {"vorn://user@localhost/", false},
        {"vorn://localhost.evil/", false},
        {"vorn://other/", false},
        {"https://example.com/", false},
        {"about:blank", false},
        {"ipc://localhost/about", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_address_allowed(c.uri), c.allowed) << c.uri;
    }
}

TEST(PageOrigin, CommandNamesComeFromOneDecodedSegment) {
    EXPECT_EQ(command_name_from_address("ipc://localhost/about"), "about");
    EXPECT_EQ(command_name_from_address("ipc://localhost/plugin%3Aevent%7Clisten"),
              "plugin:event|listen");
    // The path is split before it is decoded: "a%2Fb" is one segment and gives "a/b", while the
    // plain "a/b" below is two and gives nothing.
    EXPECT_EQ(command_name_from_address("ipc://localhost/a%2Fb"), "a/b");
    EXPECT_FALSE(command_name_from_address("ipc://localhost/"));
    EXPECT_FALSE(command_name_from_address("ipc://localhost/a/b"));
    EXPECT_FALSE(command_name_from_address("ipc://localhost/a?x=1"));
    EXPECT_FALSE(command_name_from_address("ipc://evil/about"));
    EXPECT_FALSE(command_name_from_address("vorn://localhost/about"));
    EXPECT_FALSE(command_name_from_address("ipc://localhost/a%00b"));
}

TEST(PageOrigin, OnlyTheMainViewOnItsOwnPageMayCall) {
    const char* page = "vorn://localhost/index.html";
    // The one accepted call; each line below spoils one of its three conditions.
    EXPECT_TRUE(command_caller_allowed("vorn://localhost", true, page));
    EXPECT_FALSE(command_caller_allowed("vorn://localhost", false, page));
    EXPECT_FALSE(command_caller_allowed(std::nullopt, true, page));
    // Browsers send the text "null" for an opaque origin, such as that of a sandboxed frame; it
    // differs from a missing header.
    EXPECT_FALSE(command_caller_allowed("null", true, page));
    EXPECT_FALSE(command_caller_allowed("https://example.com", true, page));
    EXPECT_FALSE(command_caller_allowed("vorn://localhost", true, "https://example.com/"));
}

}  // namespace
}  // namespace vorn
