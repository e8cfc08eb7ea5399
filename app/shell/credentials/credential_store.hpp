// The credential store: byte values filed under (service, account), read,
// replaced and deleted one at a time. Every call blocks on D-Bus, so only the
// blocking pool calls it.
//
// The system's store is the Secret Service (gnome-keyring, KWallet, ...) over
// the session bus. There is deliberately no fallback: without a Secret Service
// every call answers StoreUnavailable rather than keeping a secret anywhere in
// the clear. The interface exists so that a test can stand in for the one
// failure a real keyring cannot produce on demand.
#pragma once

#include <string_view>

#include "app/shell/credentials/credential_error.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"

namespace vorn {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored bytes exactly as written; NotFound when nothing is filed there.
    virtual Result<SecretBuffer, CredentialError> get(std::string_view service,
                                                      std::string_view account) = 0;
    // Files `value`, replacing what was there.
    virtual Result<void, CredentialError> set(std::string_view service, std::string_view account,
                                              std::string_view value) = 0;
    // NotFound when nothing was filed there.
    virtual Result<void, CredentialError> remove(std::string_view service,
                                                 std::string_view account) = 0;
};

// The process's Secret Service store. It connects on first use and keeps the
// connection while the service answers; while none can be made, calls are
// StoreUnavailable, and a later call connects again (also to a service that
// was started again).
CredentialStore& system_credential_store();

// The same operations on the system store, by their plain names.
Result<SecretBuffer, CredentialError> credential_store_get(std::string_view service,
                                                           std::string_view account);
Result<void, CredentialError> credential_store_set(std::string_view service,
                                                   std::string_view account,
                                                   std::string_view value);
Result<void, CredentialError> credential_store_delete(std::string_view service,
                                                      std::string_view account);

}  // namespace vorn
