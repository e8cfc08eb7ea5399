// Trusted roots: their JSON forms, and decoding them back for a connection.
#include "core/net/settings/trusted_root.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/base/base64.hpp"
#include "core/json/document.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {
namespace {

// Checks that reading a stored root accepts arbitrary texts, while decoding demands strict base64
// and an exactly matching fingerprint. root_of makes a consistent record with the same fingerprint
// function the decoder uses; the decoding test first proves such records good, then alters copies
// of them.
TrustedRoot root_of(std::string_view bytes) {
    const std::vector<std::uint8_t> der(bytes.begin(), bytes.end());
    return {base64::encode(der), certificate_fingerprint(der)};
}

TEST(TrustedRootJson, ReadsAnyTextsInBothForms) {
    const struct {
        std::string text;
        // No value means the text must be refused: a third array element, a repeated key, a null
        // field or a bare string. Unknown keys are skipped and missing fields stay empty.
        std::optional<TrustedRoot> expected;
    } cases[] = {
        {"{}", TrustedRoot{}},
        {R"({"der":"AAEC"})", TrustedRoot{"AAEC", ""}},
        {R"({"sha256":"x","der":"not base64","more":null})", TrustedRoot{"not base64", "x"}},
        {R"(["a","b"])", TrustedRoot{"a", "b"}},
        {R"(["a"])", TrustedRoot{"a", ""}},
        {R"(["a","b","c"])", std::nullopt},
        {R"({"der":"a","der":"a"})", std::nullopt},
        {R"({"der":null})", std::nullopt},
        {R"("AAEC")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = json::read_document<TrustedRoot>(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
    EXPECT_EQ(json::write_document(TrustedRoot{"QQ==", "AB:CD"}),
              R"({"der":"QQ==","sha256":"AB:CD"})");
}

TEST(TrustedRootDecoding, GivesTheCertificatesOrRefusesTheWholeList) {
    const TrustedRoot first = root_of("first certificate");
    // The explicit length keeps the zero byte; a view made from the literal alone would end after
    // two bytes.
    const TrustedRoot second = root_of(std::string_view("\x30\x82\x00\x01", 4));
    ASSERT_EQ(first.sha256.size(), 95U);

    const auto both = decode_trusted_roots(std::vector{first, second});
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2U);
    EXPECT_EQ(std::string(both->at(0).begin(), both->at(0).end()), "first certificate");
    EXPECT_EQ(both->at(1), (DerCertificate{0x30, 0x82, 0x00, 0x01}));
    EXPECT_TRUE(decode_trusted_roots({}).value().empty());

    TrustedRoot lower_case = first;
    for (char& c : lower_case.sha256) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    TrustedRoot unpadded = first;
    while (unpadded.der.ends_with('=')) {
        unpadded.der.pop_back();
    }
    // Makes sure there was padding to strip: 17 bytes leave a remainder of 2 modulo 3, so the
    // encoding ends in one "=".
    ASSERT_NE(unpadded.der, first.der);
    // Well-formed base64 beside the fingerprint of different bytes, so only the comparison can
    // refuse it.
    TrustedRoot other_bytes = first;
    other_bytes.der = second.der;
    const TrustedRoot bad[] = {lower_case, unpadded, other_bytes, TrustedRoot{},
                               TrustedRoot{"", ""}};
    for (const TrustedRoot& broken : bad) {
        // The broken entry sits between two good ones, so a partial list would show up as a
        // success.
        const auto refused = decode_trusted_roots(std::vector{second, broken, first});
        ASSERT_FALSE(refused) << broken.der << " " << broken.sha256;
        EXPECT_EQ(describe(refused.error()),
                  "The trusted certificates could not be read. Choose the file again.");
    }
}

}  // namespace
}  // namespace vorn
