/*
 * Reads, saves and deletes each kind of saved secret by binding one credential-store function to
 * the context's service name and an id. Reads and deletions mostly pass through checked_store_call
 * and hand back the store's CredentialError, while saves pass through save_secret, which turns a
 * refusal into a sentence to show. In a save the credential lock comes first, then a short
 * database query, then the write, and that order must stay. blocking_saved_sign_in makes two reads
 * after one check of its own.
 */
#include "app/shell/tasks/secret_tasks.hpp"

#include <utility>

#include "app/shell/credentials/saved_secrets.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
namespace {

// Copies the text, so the Error does not depend on the storage behind the view.
Error sentence(std::string_view text) {
    return Error{std::string(text)};
}

Error sentence(CredentialError error) {
    return sentence(credential_error_text(error));
}

// Runs a read or a deletion after the service-name check.
template <class Work>
auto checked_store_call(const SecretTaskContext& context, Work work)
    -> decltype(work(context.store.get())) {
    // The result type is that of work itself, so one helper serves reads that yield a secret and
    // deletions that yield nothing. On a bad name work is not called at all.
    if (!usable_service_name(context.service_name)) {
        return fail(CredentialError::Invalid);
    }
    return work(context.store.get());
}

// The steps every saving body shares: the credential lock for the whole
// run, the existence check under it (none for the global proxy), the
// service-name check, then `write`. The secrets captured by `write` are
// wiped when it is dropped, on every path.
template <class Write>
Result<void, Error> save_secret(const SecretTaskContext& context,
                                std::optional<std::int64_t> server_id, Write write) {
    // Held until the function returns, so the existence check and the write fall under one lock.
    // Letting it go between them would allow a removal to slip in and leave a secret behind for a
    // server that is gone.
    auto held = context.credential_lock->try_lock();
    if (!held) {
        return fail(sentence(kCredentialLockUnavailable));
    }
    // server_exists takes and releases the database lock itself, so that lock is free again before
    // write reaches the credential store. The check also precedes the service-name check: id 99
    // with no such server gives the not-found sentence even if the name is unusable.
    if (server_id && !server_exists(*context.database, *server_id)) {
        return fail(sentence(kServerNotFound));
    }
    if (!usable_service_name(context.service_name)) {
        return fail(sentence(CredentialError::Invalid));
    }
    // Runs at most once, after every check has passed, so the callers' lambdas may move their
    // captured secrets out.
    auto written = write(context.store.get());
    if (!written) {
        return fail(sentence(written.error()));
    }
    return ok();
}

}  // namespace

bool server_exists(ProfileDatabase& database, std::int64_t server_id) {
    const auto exists = with_open_store(
        database, [&](ProfileStore& store) { return live_server_exists(store, server_id); });
    // Three layers are unpacked in turn: whether the store could be reached, whether the query
    // worked, and its answer. Only a true at the last one counts, so a failure at either earlier
    // layer reads as no.
    return exists && exists->has_value() && exists->value();
}

Result<SavedSecrets, CredentialError> blocking_saved_sign_in(const SecretTaskContext& context,
                                                             std::int64_t server_id) {
    // Checked here once for both reads below.
    if (!usable_service_name(context.service_name)) {
        return fail(CredentialError::Invalid);
    }
    SavedSecrets saved;
    {
        // Only whether it is there matters; the values read are wiped here.
        const auto sasl = read_sasl_credentials(context.store, context.service_name, server_id);
        // NotFound is an ordinary answer and leaves the flag false; another error ends the call,
        // so a flag is not reported from a failed read. With no SASL entry and a good password
        // entry the result is sasl false, server_password true.
        if (!sasl && sasl.error() != CredentialError::NotFound) {
            return fail(sasl.error());
        }
        saved.sasl = sasl.has_value();
    }
    const auto password = read_server_password(context.store, context.service_name, server_id);
    if (!password && password.error() != CredentialError::NotFound) {
        return fail(password.error());
    }
    saved.server_password = password.has_value();
    return saved;
}

Result<SecretBuffer, CredentialError> blocking_read_server_password(
    const SecretTaskContext& context, std::int64_t server_id) {
    return checked_store_call(context, [&](CredentialStore& store) {
        return read_server_password(store, context.service_name, server_id);
    });
}

Result<SaslCredentials, CredentialError> blocking_read_sasl_credentials(
    const SecretTaskContext& context, std::int64_t server_id) {
    return checked_store_call(context, [&](CredentialStore& store) {
        return read_sasl_credentials(store, context.service_name, server_id);
    });
}

Result<SecretBuffer, CredentialError> blocking_read_nickserv_password(
    const SecretTaskContext& context, std::int64_t server_id) {
    return checked_store_call(context, [&](CredentialStore& store) {
        return read_nickserv_password(store, context.service_name, server_id);
    });
}

Result<SecretBuffer, CredentialError> blocking_read_proxy_password(
    const SecretTaskContext& context, std::optional<std::int64_t> server_id) {
    // An empty id is passed on as it is and selects the global proxy entry instead of a server's
    // own.
    return checked_store_call(context, [&](CredentialStore& store) {
        return read_proxy_password(store, context.service_name, server_id);
    });
}

Result<void, Error> blocking_save_server_password(const SecretTaskContext& context,
                                                  std::int64_t server_id, SecretBuffer password) {
    // The lambda refers to the password parameter and moves it only when it is called. After an
    // earlier refusal the secret is still in the parameter and goes away when this function
    // returns.
    return save_secret(context, server_id, [&](CredentialStore& store) {
        return write_server_password(store, context.service_name, server_id, std::move(password));
    });
}

Result<void, Error> blocking_save_nickserv_password(const SecretTaskContext& context,
                                                    std::int64_t server_id, SecretBuffer password) {
    // Tested ahead of save_secret, so an overlong password gets its own sentence even when the
    // lock is broken or the server is missing.
    if (nickserv_password_too_long(password.view())) {
        return fail(sentence(kNickservPasswordTooLong));
    }
    return save_secret(context, server_id, [&](CredentialStore& store) {
        return write_nickserv_password(store, context.service_name, server_id, std::move(password));
    });
}

Result<void, Error> blocking_save_sasl_credentials(const SecretTaskContext& context,
                                                   std::int64_t server_id, std::string username,
                                                   SecretBuffer password) {
    // The result is kept in a variable instead of returned directly, so that the wipe below runs
    // after success and failure alike.
    auto saved = save_secret(context, server_id, [&](CredentialStore& store) {
        return write_sasl_credentials(store, context.service_name, server_id, std::move(username),
                                      std::move(password));
    });
    // A std::string does not clear its memory when destroyed. If save_secret refused before the
    // write, the name is still whole here; if the write ran, the string has been moved from and
    // may be wiped all the same.
    wipe_string(username);
    return saved;
}

Result<void, Error> blocking_save_proxy_password(const SecretTaskContext& context,
                                                 std::optional<std::int64_t> server_id,
                                                 SecretBuffer password) {
    return save_secret(context, server_id, [&](CredentialStore& store) {
        return write_proxy_password(store, context.service_name, server_id, std::move(password));
    });
}

Result<void, CredentialError> blocking_delete_server_password(const SecretTaskContext& context,
                                                              std::int64_t server_id) {
    // An entry that is not there counts as deleted, so a repeated call succeeds, but an id such as
    // 0 is refused by the erasing function with Invalid.
    return checked_store_call(context, [&](CredentialStore& store) {
        return erase_server_password(store, context.service_name, server_id);
    });
}

Result<void, CredentialError> blocking_delete_nickserv_password(const SecretTaskContext& context,
                                                                std::int64_t server_id) {
    return checked_store_call(context, [&](CredentialStore& store) {
        return erase_nickserv_password(store, context.service_name, server_id);
    });
}

Result<void, CredentialError> blocking_delete_sasl_credentials(const SecretTaskContext& context,
                                                               std::int64_t server_id) {
    return checked_store_call(context, [&](CredentialStore& store) {
        return erase_sasl_credentials(store, context.service_name, server_id);
    });
}

Result<void, CredentialError> blocking_delete_proxy_password(
    const SecretTaskContext& context, std::optional<std::int64_t> server_id) {
    // As with the read, an empty id means the global entry, and a server's own proxy password is
    // left alone.
    return checked_store_call(context, [&](CredentialStore& store) {
        return erase_proxy_password(store, context.service_name, server_id);
    });
}

}  // namespace vorn
