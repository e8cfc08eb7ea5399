// Store verification through X509_verify_cert. Every certificate of the
// store is a trust anchor (partial chains are allowed), because a root the
// user trusts may be a self-signed server certificate or an intermediate:
// only its name and key matter, as for any trust anchor.
#include "core/net/root_verifiers.hpp"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "core/net/settings/trust_anchor.hpp"

namespace vorn {
namespace {

struct StoreContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

// Holds only the store. Each check creates its own context, so no result or name setting carries
// over from one connection to the next.
class StoreVerifier final : public CertificateVerifier {
public:
    explicit StoreVerifier(X509StorePtr store) : m_store(std::move(store)) {}

    std::string_view debug_form() const override { return "StoreVerifier"; }

    Result<void, CertificateCheckError> verify_server_certificate(
        X509* end_entity, STACK_OF(X509) * intermediates, const ServerName& name) const override {
        // The context is freed on every return path. It borrows the certificates and the store,
        // which must outlive the check.
        std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
        // The order matters: the null test guards the calls after it, and X509_STORE_CTX_init must
        // come before the defaults and the name are set on the context. "ssl_server" selects the
        // purpose check for server certificates. If a step fails, the certificate is refused
        // without being examined.
        if (!context ||
            X509_STORE_CTX_init(context.get(), m_store.get(), end_entity, intermediates) != 1 ||
            X509_STORE_CTX_set_default(context.get(), "ssl_server") != 1 ||
            !check_name(X509_STORE_CTX_get0_param(context.get()), name)) {
            ERR_clear_error();
            return fail(CertificateCheckError{X509_V_ERR_UNSPECIFIED});
        }
        // Without this flag, a chain ending at an intermediate in the store would be refused for
        // lack of a self-signed root.
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()),
                                    X509_V_FLAG_PARTIAL_CHAIN);
        const int verified = X509_verify_cert(context.get());
        int code = X509_STORE_CTX_get_error(context.get());
        // OpenSSL's error queue belongs to the thread, and entries left in it could be mistaken
        // for the failure of a later TLS call.
        ERR_clear_error();
        if (verified == 1) {
            return {};
        }
        // X509_verify_cert can fail without setting a code. X509_V_OK is replaced then, so that a
        // failure never carries the code for success.
        return fail(CertificateCheckError{code == X509_V_OK ? X509_V_ERR_UNSPECIFIED : code});
    }

private:
    // An address is matched against the certificate's IP entries and a DNS name against its host
    // names, so the two need different setters.
    static bool check_name(X509_VERIFY_PARAM* param, const ServerName& name) {
        if (name.is_address) {
            return X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) == 1;
        }
        // Refuses wildcards inside a label, such as "w*.example.net"; a whole label, as in
        // "*.example.net", can still match.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return X509_VERIFY_PARAM_set1_host(param, name.text.data(), name.text.size()) == 1;
    }

    X509StorePtr m_store;
};

// Whether a certificate that cannot be read or added is passed over or ends the whole build.
enum class UnusableRoot { Skip, Fail };

// Adds each certificate as a trust anchor; false when one cannot be used and
// that is not allowed.
bool add_roots(X509_STORE* store, std::span<const DerCertificate> roots, UnusableRoot unusable,
               std::size_t& added) {
    for (const DerCertificate& der : roots) {
        X509Ptr anchor = read_trust_anchor(der);
        // The store takes its own reference, so `anchor` may release its one at the end of the
        // round.
        if (anchor && X509_STORE_add_cert(store, anchor.get()) == 1) {
            ++added;
        } else if (unusable == UnusableRoot::Fail) {
            ERR_clear_error();
            return false;
        }
        // A duplicate of an earlier root is not an error for OpenSSL 3.
        ERR_clear_error();
    }
    return true;
}

}  // namespace

Result<void, CertificateCheckError> NoRoots::verify_server_certificate(X509*, STACK_OF(X509) *,
                                                                       const ServerName&) const {
    // Refuses without looking at the certificate, with the code OpenSSL uses when it finds no
    // local issuer.
    return fail(CertificateCheckError{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY});
}

Result<CertificateVerifierPtr, TlsError> build_system_verifier(
    std::span<const DerCertificate> system_roots, std::span<const DerCertificate> extra_roots) {
    X509StorePtr store(X509_STORE_new());
    if (!store) {
        return fail(take_library_error("cannot create a certificate store"));
    }
    std::size_t added = 0;
    // With Skip the result is always true, so it is not looked at.
    add_roots(store.get(), system_roots, UnusableRoot::Skip, added);
    // One unusable extra root fails the build, and the store with the roots added so far is
    // released on return.
    if (!add_roots(store.get(), extra_roots, UnusableRoot::Fail, added)) {
        return fail(TlsError{"invalid trusted root certificate"});
    }
    return CertificateVerifierPtr(std::make_shared<const StoreVerifier>(std::move(store)));
}

Result<CertificateVerifierPtr, TlsError> build_root_verifier(
    std::span<const DerCertificate> system_roots, std::span<const DerCertificate> trusted_roots) {
    X509StorePtr store(X509_STORE_new());
    if (!store) {
        return fail(take_library_error("cannot create a certificate store"));
    }
    std::size_t added = 0;
    add_roots(store.get(), system_roots, UnusableRoot::Skip, added);
    add_roots(store.get(), trusted_roots, UnusableRoot::Skip, added);
    // The count covers both lists, so a single usable root from either one is enough for a
    // StoreVerifier.
    if (added == 0) {
        return CertificateVerifierPtr(std::make_shared<const NoRoots>());
    }
    return CertificateVerifierPtr(std::make_shared<const StoreVerifier>(std::move(store)));
}

}  // namespace vorn
