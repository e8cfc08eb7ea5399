// The secrets of a saved server, one kind at a time, in the credential store:
// the server password, the NickServ password, the SASL login and the proxy
// password of a server, and the password of the global proxy.
//
// Each lives under one account of the application's service name:
// "server:{id}:pass", ":nickserv", ":sasl", ":proxy", and "proxy" for the
// global proxy. Ids below 1 never name a server, so every operation refuses
// them as Invalid without asking the store. Reads check the stored value
// (prefix and rule of its kind) and hand back a fresh wiping buffer; writes
// check the secret's rule first (except the proxy password, which its command
// has checked), and wipe the encoded value afterwards. Erasing an entry that
// is not there is success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/credentials/credential_error.hpp"
#include "app/shell/credentials/credential_store.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/profile/servers/server_details_validation.hpp"

namespace vorn {

// The account of the global proxy's password.
inline constexpr std::string_view kGlobalProxyAccount = "proxy";

// Why a NickServ password over the saved size is refused before anything is
// written (the credential errors would only call it invalid).
inline constexpr std::string_view kNickservPasswordTooLong = "The NickServ password is too long.";

// Whether `password` is longer than a NickServ password may be saved.
bool nickserv_password_too_long(std::string_view password);

enum class SecretKind { ServerPassword, NickservPassword, Sasl, ProxyPassword };

// "server:{id}:pass" and its siblings.
std::string server_secret_account(std::int64_t server_id, SecretKind kind);

Result<SecretBuffer, CredentialError> read_server_password(CredentialStore& store,
                                                           std::string_view service,
                                                           std::int64_t server_id);
Result<SecretBuffer, CredentialError> read_nickserv_password(CredentialStore& store,
                                                             std::string_view service,
                                                             std::int64_t server_id);
Result<SaslCredentials, CredentialError> read_sasl_credentials(CredentialStore& store,
                                                               std::string_view service,
                                                               std::int64_t server_id);
// No id: the global proxy.
Result<SecretBuffer, CredentialError> read_proxy_password(CredentialStore& store,
                                                          std::string_view service,
                                                          std::optional<std::int64_t> server_id);

Result<void, CredentialError> write_server_password(CredentialStore& store,
                                                    std::string_view service,
                                                    std::int64_t server_id, SecretBuffer password);
Result<void, CredentialError> write_nickserv_password(CredentialStore& store,
                                                      std::string_view service,
                                                      std::int64_t server_id,
                                                      SecretBuffer password);
Result<void, CredentialError> write_sasl_credentials(CredentialStore& store,
                                                     std::string_view service,
                                                     std::int64_t server_id, std::string username,
                                                     SecretBuffer password);
Result<void, CredentialError> write_proxy_password(CredentialStore& store, std::string_view service,
                                                   std::optional<std::int64_t> server_id,
                                                   SecretBuffer password);

Result<void, CredentialError> erase_server_password(CredentialStore& store,
                                                    std::string_view service,
                                                    std::int64_t server_id);
Result<void, CredentialError> erase_nickserv_password(CredentialStore& store,
                                                      std::string_view service,
                                                      std::int64_t server_id);
Result<void, CredentialError> erase_sasl_credentials(CredentialStore& store,
                                                     std::string_view service,
                                                     std::int64_t server_id);
Result<void, CredentialError> erase_proxy_password(CredentialStore& store, std::string_view service,
                                                   std::optional<std::int64_t> server_id);

}  // namespace vorn
