// The blocking tasks of the saved-secret commands and of the connect flows:
// reading, saving and deleting one kind of secret, and telling which sign-in
// secrets a server has saved.
//
// Every body checks the service name it carries before its first call to the
// credential store. Saving takes the credential lock for its whole run and
// checks, under it, that the server still exists, so a secret is never filed
// for a server that a concurrent removal is cleaning up. Reads and deletions
// take no lock. Every secret handed in is wiped on every path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/credentials/credential_error.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/profile/servers/server_details_validation.hpp"

namespace vorn {

// Which sign-in secrets are saved for a server.
struct SavedSecrets {
    bool sasl = false;
    bool server_password = false;

    bool operator==(const SavedSecrets&) const = default;
};

// Both reads check the stored values, so a damaged one fails with Invalid
// instead of counting as saved.
Result<SavedSecrets, CredentialError> blocking_saved_sign_in(const SecretTaskContext& context,
                                                             std::int64_t server_id);

Result<SecretBuffer, CredentialError> blocking_read_server_password(
    const SecretTaskContext& context, std::int64_t server_id);
Result<SaslCredentials, CredentialError> blocking_read_sasl_credentials(
    const SecretTaskContext& context, std::int64_t server_id);
Result<SecretBuffer, CredentialError> blocking_read_nickserv_password(
    const SecretTaskContext& context, std::int64_t server_id);
// No id: the global proxy.
Result<SecretBuffer, CredentialError> blocking_read_proxy_password(
    const SecretTaskContext& context, std::optional<std::int64_t> server_id);

// Success, or the sentence to show: the credential lock's, "Server not
// found.", or the CredentialError's.
Result<void, Error> blocking_save_server_password(const SecretTaskContext& context,
                                                  std::int64_t server_id, SecretBuffer password);
// A NickServ password over the saved size is refused first, with its own
// sentence, and nothing is locked or written.
Result<void, Error> blocking_save_nickserv_password(const SecretTaskContext& context,
                                                    std::int64_t server_id, SecretBuffer password);
Result<void, Error> blocking_save_sasl_credentials(const SecretTaskContext& context,
                                                   std::int64_t server_id, std::string username,
                                                   SecretBuffer password);
// No id: the global proxy, which skips the existence check.
Result<void, Error> blocking_save_proxy_password(const SecretTaskContext& context,
                                                 std::optional<std::int64_t> server_id,
                                                 SecretBuffer password);

Result<void, CredentialError> blocking_delete_server_password(const SecretTaskContext& context,
                                                              std::int64_t server_id);
Result<void, CredentialError> blocking_delete_nickserv_password(const SecretTaskContext& context,
                                                                std::int64_t server_id);
Result<void, CredentialError> blocking_delete_sasl_credentials(const SecretTaskContext& context,
                                                               std::int64_t server_id);
Result<void, CredentialError> blocking_delete_proxy_password(const SecretTaskContext& context,
                                                             std::optional<std::int64_t> server_id);

// Whether a live (not removed) server or bouncer network has this id. It
// takes the database lock for the query; a broken lock, a profile that is not
// open or a failed query count as no.
bool server_exists(ProfileDatabase& database, std::int64_t server_id);

}  // namespace vorn
