// PEM blocks: labels and order, text around blocks, headers, and every way a
// block can be malformed.
#include "core/net/settings/pem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

struct Expected {
    std::string label;
    std::string bytes;
    bool has_headers = false;
};

TEST(PemBlocks, ReadsLabelsBytesAndHeadersInOrder) {
    const struct {
        std::string text;
        std::vector<Expected> expected;
    } cases[] = {
        {"", {}},
        {"no blocks here\n", {}},
        {"-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n",
         {{"CERTIFICATE", std::string("\x00\x01\x02", 3)}}},
        // CR LF, text around blocks, base64 split over lines with blanks.
        {"Subject: x\r\n-----BEGIN A B-----\r\nYW\r\n Jj \r\n-----END A B-----\r\ntail\n"
         "-----BEGIN PRIVATE KEY-----\nZA==\n-----END PRIVATE KEY-----",
         {{"A B", "abc"}, {"PRIVATE KEY", "d"}}},
        {"-----BEGIN EMPTY-----\n-----END EMPTY-----\n", {{"EMPTY", ""}}},
        {"-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n"
         "\nYWJj\n-----END EC PRIVATE KEY-----\n",
         {{"EC PRIVATE KEY", "abc", true}}},
        // A boundary without its closing dashes is only text.
        {"-----BEGIN CERTIFICATE\nAAEC\n", {}},
    };
    for (const auto& c : cases) {
        const auto blocks = read_pem_blocks(c.text);
        ASSERT_TRUE(blocks) << c.text;
        ASSERT_EQ(blocks->size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ((*blocks)[i].label, c.expected[i].label) << c.text;
            EXPECT_EQ((*blocks)[i].bytes.view(), c.expected[i].bytes) << c.text;
            EXPECT_EQ((*blocks)[i].has_headers, c.expected[i].has_headers) << c.text;
        }
    }
}

TEST(PemBlocks, RefusesMalformedBlocks) {
    const std::string cases[] = {
        "-----BEGIN CERTIFICATE-----\nAAEC\n",                                  // no end
        "-----BEGIN CERTIFICATE-----\nAAEC\n-----END KEY-----\n",               // other label
        "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE\n",            // bad end line
        "-----BEGIN CERTIFICATE-----\nAAE\n-----END CERTIFICATE-----\n",        // bad length
        "-----BEGIN CERTIFICATE-----\nAA*C\n-----END CERTIFICATE-----\n",       // bad character
        "-----BEGIN CERTIFICATE-----\nAB==\n-----END CERTIFICATE-----\n",       // stray bits
        "-----BEGIN CERTIFICATE-----\nAA==AAEC\n-----END CERTIFICATE-----\n",   // inner padding
        "-----BEGIN A-----\nAAEC\n-----END A-----\n-----BEGIN B-----\nAAEC\n",  // second unended
    };
    for (const auto& text : cases) {
        const auto blocks = read_pem_blocks(text);
        ASSERT_FALSE(blocks) << text;
        EXPECT_EQ(blocks.error(), PemError::Malformed);
    }
}

}  // namespace
}  // namespace vorn
