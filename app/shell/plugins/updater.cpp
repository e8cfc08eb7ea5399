/*
 * Finds, verifies and installs a program update. Updater::check fetches the manifest, reads the
 * entry for this platform and stores an offer in m_found when its version outranks the running
 * one. Updater::download_and_install works only from that stored offer, so a check must have found
 * one first; it decodes key and signature, fetches the file, verifies it and replaces the target
 * through a temporary file. Both hold the same mutex for their whole run. Fetching goes through
 * the function given to the constructor, whose form https_get matches.
 */
#include "app/shell/plugins/updater.hpp"

#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <fstream>
#include <system_error>

#include "core/json/member_lookup.hpp"
#include "app/shell/plugins/minisign.hpp"
#include "core/base/base64.hpp"
#include "core/irc/client_version.hpp"
#include "core/json/parser.hpp"

namespace vorn {

namespace {

// The version the trusted comment names with a "version:" word, if any.
std::optional<std::string_view> signed_version(std::string_view comment) {
    // Words are split at spaces and tabs, and the first one with the prefix wins: "timestamp:1
    // version:2.1.0" gives "2.1.0". A bare "version:" gives an empty view, not nothing. The result
    // points into the comment, which must outlive it.
    constexpr std::string_view kWord = "version:";
    std::size_t start = 0;
    while (start < comment.size()) {
        std::size_t end = comment.find_first_of(" \t", start);
        std::string_view word =
            comment.substr(start, end == std::string_view::npos ? end : end - start);
        if (word.substr(0, kWord.size()) == kWord) {
            return word.substr(kWord.size());
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

Result<void, std::string> replace_file(const std::filesystem::path& target,
                                       std::string_view bytes) {
    // The temporary file sits beside the target, as "vorn.update" for "vorn", so the rename stays
    // within one folder and replaces the target in one step. A failure before that leaves the old
    // file as it was.
    std::filesystem::path temporary = target;
    temporary += ".update";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the test lets a failed final flush count as a write error too; the
        // destructor would swallow it.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail(std::string("the update could not be written"));
        }
    }
    // Output streams create files without execute permission, so the mode is set before the rename
    // puts the file in place.
    if (::chmod(temporary.c_str(), 0755) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(std::string("the update could not be made runnable"));
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return fail(std::string("the update could not replace the program"));
    }
    return {};
}

}  // namespace

std::string update_platform() {
    return std::string(kBuildOperatingSystem) + "-" + std::string(kBuildProcessor);
}

Result<UpdateOffer, std::string> read_update_manifest(std::string_view text,
                                                      std::string_view platform) {
    auto parsed = json::parse(text);
    if (!parsed) {
        return fail(std::string("the update manifest is not JSON"));
    }
    const json::Value& manifest = *parsed;
    const std::string* version = find_text(manifest, "version");
    const json::Value* platforms = find_member(manifest, "platforms");
    const json::Value* entry = platforms ? find_member(*platforms, platform) : nullptr;
    if (!version || !entry) {
        return fail(std::string("the update manifest has no version for this platform"));
    }
    const std::string* url = find_text(*entry, "url");
    const std::string* signature = find_text(*entry, "signature");
    if (!url || !signature) {
        return fail(std::string("the update manifest has no version for this platform"));
    }
    UpdateOffer offer{*version, *url, *signature, {}};
    // A leading "v" is common in manifests; the comparison needs the bare version.
    if (!offer.version.empty() && offer.version[0] == 'v') {
        offer.version.erase(0, 1);
    }
    // Notes are optional: without them the offer stands with an empty text, whereas a missing
    // version, url or signature is an error.
    if (const std::string* notes = find_text(manifest, "notes")) {
        offer.notes = *notes;
    }
    return offer;
}

Updater::Updater(UpdaterSettings settings, SemanticVersion current, bool supported,
                 UpdateFetcher fetcher, std::filesystem::path install_target)
    : m_settings(std::move(settings)),
      m_current(std::move(current)),
      m_supported(supported),
      m_fetcher(std::move(fetcher)),
      m_target(std::move(install_target)) {}

Result<std::optional<UpdateOffer>, std::string> Updater::check() {
    std::lock_guard lock(m_mutex);
    // The old offer is dropped before anything can fail, so after a failed or empty check there is
    // nothing to install.
    m_found.reset();
    if (!m_supported || m_settings.public_key.empty()) {
        return std::optional<UpdateOffer>();
    }
    auto body = m_fetcher(m_settings.endpoint);
    if (!body) {
        return fail(std::move(body).error());
    }
    auto offer = read_update_manifest(*body, update_platform());
    if (!offer) {
        return fail(std::move(offer).error());
    }
    const auto offered = parse_semantic_version(offer->version);
    if (!offered) {
        return fail(std::string("the update manifest's version is not a version"));
    }
    // Equal counts as not newer, and so does a difference in build metadata alone: 2.0.0+b is not
    // offered to 2.0.0+a.
    if (compare_precedence(*offered, m_current) <= 0) {
        return std::optional<UpdateOffer>();
    }
    m_found = *offer;
    return m_found;
}

Result<void, std::string> Updater::download_and_install() {
    std::lock_guard lock(m_mutex);
    if (!m_found || !m_supported || m_settings.public_key.empty()) {
        return fail(std::string("There is no update to install."));
    }
    // Key and signature are decoded before the download, so bad base64 in either fails without
    // fetching the file.
    const auto key_file = base64::decode(m_settings.public_key);
    if (!key_file) {
        return fail(std::string("the update public key is not a minisign public key"));
    }
    auto key = parse_minisign_public_key(
        std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
    if (!key) {
        return fail(std::move(key).error());
    }
    const auto signature_file = base64::decode(m_found->signature);
    if (!signature_file) {
        return fail(std::string("the update signature is not a minisign signature"));
    }
    auto download = m_fetcher(m_found->url);
    if (!download) {
        return fail(std::move(download).error());
    }
    // The bytes verified here are the same in-memory bytes that replace_file writes later; nothing
    // reaches the disk before this succeeds. On success the result holds the trusted comment,
    // which the version check reads.
    auto trusted =
        verify_minisign(*key,
                        std::string_view(reinterpret_cast<const char*>(signature_file->data()),
                                         signature_file->size()),
                        *download);
    if (!trusted) {
        return fail(std::move(trusted).error());
    }
    if (m_settings.require_signed_version) {
        const auto version = signed_version(*trusted);
        if (!version) {
            return fail(std::string(kUnsignedVersionRefused));
        }
        // Ties the signed bytes to the announced version: a file signed for 2.0.9 is refused when
        // the manifest says 2.1.0. The texts must match exactly, and the manifest's leading "v" is
        // already gone, so a signed "v2.1.0" is refused too.
        if (*version != m_found->version) {
            return fail(std::string("the update was signed for another version"));
        }
    }
    return replace_file(m_target, *download);
}

Result<std::string, std::string> https_get(std::string_view url) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || parsed->scheme() != "https" || parsed->host().empty()) {
        return fail(std::string("only https addresses are fetched"));
    }
    const std::string host = parsed->host();
    const std::string port = parsed->has_port() ? std::string(parsed->port()) : "443";
    std::string target(parsed->encoded_target());
    if (target.empty()) {
        target = "/";
    }
    // The network and TLS calls below throw on errors; the catch turns those into a failed Result.
    try {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.set_default_verify_paths();
        tls.set_verify_mode(asio::ssl::verify_peer);
        beast::ssl_stream<beast::tcp_stream> stream(io, tls);
        // verify_peer alone would accept a valid certificate issued for another host; this
        // callback ties it to the host asked for.
        stream.set_verify_callback(asio::ssl::host_name_verification(host));
        // Sends the host name in the handshake, by which a server with several names picks its
        // certificate.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) {
            return fail(std::string("the update server's name cannot be sent"));
        }
        asio::ip::tcp::resolver resolver(io);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(stream).connect(resolver.resolve(host, port));
        stream.handshake(asio::ssl::stream_base::client);
        http::request<http::empty_body> request(http::verb::get, target, 11);
        request.set(http::field::host, host);
        request.set(http::field::user_agent, "vorn");
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> response;
        // Must be set before reading, since Beast's default response limit of 8 MiB would make
        // larger downloads fail. The whole body, up to 512 MiB, is held in memory.
        response.body_limit(512u * 1024u * 1024u);
        beast::get_lowest_layer(stream).expires_after(std::chrono::minutes(10));
        http::read(stream, buffer, response);
        // Only status 200 counts; a redirect is reported as a failure and not followed.
        if (response.get().result() != http::status::ok) {
            return fail("the update server answered " +
                        std::to_string(response.get().result_int()));
        }
        return std::move(response.get().body());
    } catch (const std::exception& error) {
        return fail(std::string(error.what()));
    }
}

}  // namespace vorn
