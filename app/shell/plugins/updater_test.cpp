/*
 * Tests the update path against a fake server and a temporary folder, with payloads signed on the
 * spot. make builds an updater whose running version is 2.0.0, publish puts a manifest and its
 * download on the server, and the fixture's tests then run check and, where needed,
 * download_and_install. publish may be called again between checks, as a supported updater with a
 * key fetches the manifest anew each time.
 */
#include "app/shell/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/base/base64.hpp"
#include "tests/support/minisign_signer.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

constexpr const char* kEndpoint = "https://updates.test/stable/latest.json";
constexpr const char* kDownload = "https://updates.test/vorn-2.1.0";

std::string read_program(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Serves fixed bodies and counts requests.
struct FakeServer {
    std::map<std::string, std::string> bodies;
    int requests = 0;

    // The returned function keeps a pointer to this server, so the server must outlive the
    // updaters made from it and stay where it is.
    UpdateFetcher fetcher() {
        return [this](std::string_view url) -> Result<std::string, std::string> {
            ++requests;
            auto found = bodies.find(std::string(url));
            if (found == bodies.end()) {
                return fail(std::string("404"));
            }
            return found->second;
        };
    }
};

// The parts are pasted into the JSON unescaped, so they must hold no quotes or backslashes; base64
// text has neither.
std::string manifest(const std::string& version, const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"n","platforms":{")" + update_platform() +
           R"(":{"url":")" + kDownload + R"(","signature":")" + signature + R"("}}})";
}

class UpdaterTest : public ::testing::Test {
protected:
    // Updater holds a mutex and cannot be moved or copied, so it has to be built right in the
    // return statement.
    Updater make(bool supported, bool with_key = true) {
        return Updater(
            UpdaterSettings{kEndpoint, with_key ? signer.public_key_setting() : "", true},
            *parse_semantic_version("2.0.0"), supported, server.fetcher(), folder / "vorn");
    }
    void publish(const std::string& version, const std::string& payload,
                 const std::string& trusted_comment) {
        server.bodies[kEndpoint] =
            manifest(version, base64::encode(signer.sign(payload, trusted_comment)));
        server.bodies[kDownload] = payload;
    }

    test::MinisignSigner signer;
    test::TempFolder folder;
    FakeServer server;
};

TEST_F(UpdaterTest, WithoutAKeyOrInACopyTheSystemUpdatesNothingIsOffered) {
    publish("2.1.0", "new program", "version:2.1.0");
    for (auto [supported, with_key] : {std::pair{true, false}, std::pair{false, true}}) {
        auto updater = make(supported, with_key);
        auto found = updater.check();
        // Success of the call and presence of an offer are separate: the outer Result must hold
        // while the optional inside it is empty.
        ASSERT_TRUE(found);
        EXPECT_FALSE(*found);
        EXPECT_EQ(updater.download_and_install().error(), "There is no update to install.");
    }
    // Both cases must return before the fetcher is called, so not even the manifest is requested.
    EXPECT_EQ(server.requests, 0);
}

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
    publish("2.0.0", "same", "version:2.0.0");
    auto updater = make(true);
    auto same = updater.check();
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    publish("2.1.0", "new program", "version:2.1.0");
    auto newer = updater.check();
    ASSERT_TRUE(newer) << newer.error();
    ASSERT_TRUE(*newer);
    EXPECT_EQ((*newer)->version, "2.1.0");
}

TEST_F(UpdaterTest, InstallsOnlyAVerifiedDownloadSignedForItsVersion) {
    { std::ofstream(folder / "vorn") << "old program"; }
    auto updater = make(true);

    // The signature itself is valid here; only the missing "version:" word leads to the refusal.
    publish("2.1.0", "new program", "timestamp:1 file:vorn");
    ASSERT_TRUE(updater.check());
    EXPECT_EQ(updater.download_and_install().error(), kUnsignedVersionRefused);

    // Validly signed again, but for 2.0.9 while the manifest announces 2.1.0.
    publish("2.1.0", "new program", "version:2.0.9");
    ASSERT_TRUE(updater.check());
    EXPECT_FALSE(updater.download_and_install());

    publish("2.1.0", "new program", "version:2.1.0");
    ASSERT_TRUE(updater.check());
    // Swapped after signing, so the bytes no longer match the signature in the manifest.
    server.bodies[kDownload] = "tampered program";
    EXPECT_FALSE(updater.download_and_install());
    // Three refused installs must have left the target untouched.
    EXPECT_EQ(read_program(folder / "vorn"), "old program");

    publish("2.1.0", "new program", "version:2.1.0");
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download_and_install());
    EXPECT_EQ(read_program(folder / "vorn"), "new program");
    // The replacement is a newly created file, so its execute permission comes from the chmod in
    // replace_file.
    EXPECT_EQ(
        std::filesystem::status(folder / "vorn").permissions() & std::filesystem::perms::owner_exec,
        std::filesystem::perms::owner_exec);
}

TEST(UpdateManifest, RefusesManifestsWithoutThisPlatform) {
    EXPECT_FALSE(read_update_manifest("{}", "linux-x86_64"));
    EXPECT_FALSE(read_update_manifest(R"({"version":"2.1.0","platforms":{}})", "linux-x86_64"));
    EXPECT_FALSE(read_update_manifest("not json", "linux-x86_64"));
    auto offer = read_update_manifest(
        R"({"version":"v2.1.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
        "linux-x86_64");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "2.1.0");
}

TEST(UpdateFetch, OnlyHttpsAddressesAreFetched) {
    // Both are refused by their scheme before a connection is opened, so the test needs no
    // network.
    EXPECT_FALSE(https_get("http://updates.test/latest.json"));
    EXPECT_FALSE(https_get("file:///etc/passwd"));
}

}  // namespace
}  // namespace vorn
