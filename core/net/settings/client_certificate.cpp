// Client certificate loading over OpenSSL. Keys are decoded from the exact
// structure their PEM label names (PKCS #1, SEC 1 or PKCS #8), so a block
// is never guessed into another kind of key.
#include "core/net/settings/client_certificate.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <limits>

#include "core/net/settings/certificate_file.hpp"
#include "core/net/settings/pem.hpp"

namespace vorn {
namespace {

constexpr auto kBad = CertificateFileError::BadClientCertificate;

struct Pkcs8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

std::span<const std::uint8_t> bytes_of(const SecretBuffer& buffer) {
    return {reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()};
}

// Decodes the key of one private-key block; null when it is none.
EvpPkeyPtr decode_private_key(const PemBlock& block) {
    const auto der = bytes_of(block.bytes);
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return nullptr;
    }
    const auto length = static_cast<long>(der.size());
    const unsigned char* cursor = der.data();
    EvpPkeyPtr key;
    if (block.label == "PRIVATE KEY") {
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(
            d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length));
        if (info) {
            key.reset(EVP_PKCS82PKEY(info.get()));
        }
    } else {
        const int type = block.label == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC;
        key.reset(d2i_PrivateKey(type, nullptr, &cursor, length));
    }
    if (!key || cursor != der.data() + der.size() || EVP_PKEY_can_sign(key.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

bool is_private_key_block(const PemBlock& block) {
    // A legacy encrypted key carries headers; it is not a usable key block.
    return !block.has_headers && (block.label == "RSA PRIVATE KEY" ||
                                  block.label == "PRIVATE KEY" || block.label == "EC PRIVATE KEY");
}

Result<std::vector<X509Ptr>, CertificateFileError> read_chain(const std::vector<PemBlock>& blocks) {
    std::vector<X509Ptr> chain;
    for (const PemBlock& block : blocks) {
        if (block.label != "CERTIFICATE") {
            continue;
        }
        X509Ptr certificate = parse_certificate(bytes_of(block.bytes));
        if (!certificate) {
            return fail(kBad);
        }
        chain.push_back(std::move(certificate));
    }
    if (chain.empty()) {
        return fail(kBad);
    }
    return chain;
}

}  // namespace

Result<CertifiedKeyPtr, CertificateFileError> certified_key_from_pem(
    std::string_view certificate_bytes, std::optional<std::string_view> key_bytes) {
    auto certificate_blocks = read_pem_blocks(certificate_bytes);
    if (!certificate_blocks) {
        return fail(kBad);
    }
    auto chain = read_chain(*certificate_blocks);
    if (!chain) {
        return fail(chain.error());
    }
    auto key_blocks = key_bytes ? read_pem_blocks(*key_bytes) : std::move(certificate_blocks);
    if (!key_blocks) {
        return fail(kBad);
    }
    const PemBlock* key_block = nullptr;
    for (const PemBlock& block : *key_blocks) {
        if (is_private_key_block(block)) {
            key_block = &block;
            break;
        }
    }
    if (key_block == nullptr) {
        return fail(kBad);
    }
    EvpPkeyPtr key = decode_private_key(*key_block);
    if (!key || EVP_PKEY_eq(X509_get0_pubkey(chain->front().get()), key.get()) != 1) {
        return fail(kBad);
    }
    return std::make_shared<const CertifiedKey>(
        CertifiedKey{std::move(chain).value(), std::move(key)});
}

Result<CertifiedKeyPtr, CertificateFileError> load_client_certificate(
    std::string_view certificate_path, std::optional<std::string_view> key_path) {
    auto certificate = read_certificate_file(certificate_path);
    if (!certificate) {
        return fail(certificate.error());
    }
    std::optional<SecretBuffer> key;
    if (key_path) {
        auto read = read_certificate_file(*key_path);
        if (!read) {
            return fail(CertificateFileError::UnreadableClientFile);
        }
        key.emplace(std::move(read).value());
    }
    // Both buffers wipe themselves when they go out of scope here.
    return certified_key_from_pem(
        certificate->view(), key ? std::optional<std::string_view>(key->view()) : std::nullopt);
}

}  // namespace vorn
