// The update plugin: looks for a newer version at the configured endpoint and
// installs it, only ever running a download whose minisign signature was
// checked against the configured public key. Without a key, or in a copy the
// system updates (package_kind.hpp), it offers nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/plugins/semantic_version.hpp"
#include "core/base/result.hpp"

namespace vorn {

inline constexpr std::string_view kUnsignedVersionRefused =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

struct UpdaterSettings {
    std::string endpoint;    // the manifest's HTTPS address
    std::string public_key;  // base64 of a minisign public-key file; empty: no key
    bool require_signed_version = true;
};

struct UpdateOffer {
    std::string version;
    std::string url;        // the download
    std::string signature;  // base64 of its minisign signature file
    std::string notes;
};

// Fetches an HTTPS address; the body or the failure's text.
using UpdateFetcher = std::function<Result<std::string, std::string>(std::string_view url)>;

// The manifest's offer for `platform` ("linux-x86_64"):
// {"version", "notes"?, "platforms": {platform: {"url", "signature"}}}.
Result<UpdateOffer, std::string> read_update_manifest(std::string_view text,
                                                      std::string_view platform);

class Updater {
public:
    // `install_target` is the file a verified download replaces.
    Updater(UpdaterSettings settings, SemanticVersion current, bool supported,
            UpdateFetcher fetcher, std::filesystem::path install_target);

    // A newer version than the running one, or nothing. Remembers the offer
    // for the installation.
    Result<std::optional<UpdateOffer>, std::string> check();

    // Downloads the remembered offer, checks its signature (and the version it
    // was signed for), and only then puts it in place of the running file.
    Result<void, std::string> download_and_install();

private:
    UpdaterSettings m_settings;
    SemanticVersion m_current;
    bool m_supported;
    UpdateFetcher m_fetcher;
    std::filesystem::path m_target;
    std::mutex m_mutex;
    std::optional<UpdateOffer> m_found;
};

// The platform word of update manifests for this build: "linux-x86_64".
std::string update_platform();

// An HTTPS GET through Beast and OpenSSL with the system's roots and the
// host name checked; only https addresses are fetched.
Result<std::string, std::string> https_get(std::string_view url);

}  // namespace vorn
