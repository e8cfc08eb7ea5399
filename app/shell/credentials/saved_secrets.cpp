/*
 * Turns a server id, or the lack of one for the global proxy, into an account name and moves one
 * secret between that account and the credential store. The public calls are thin: they pick a
 * kind and hand over to shared helpers for reading, writing and erasing. The account travels as a
 * Result, so a refused id is carried along and returned before the store is asked. Values get a
 * prefix on the way in and are checked and decoded on the way out. No state is kept here; the
 * caller supplies the store and the service name.
 */
#include "app/shell/credentials/saved_secrets.hpp"

#include <utility>

#include "app/shell/credentials/secret_values.hpp"

namespace vorn {
namespace {

// These words end the stored account names, so changing one leaves entries saved under the old
// name unread. ProxyPassword leaves the switch and gets its word after it, which gives the
// function a return on every path.
std::string_view account_suffix(SecretKind kind) {
    switch (kind) {
        case SecretKind::ServerPassword:
            return "pass";
        case SecretKind::NickservPassword:
            return "nickserv";
        case SecretKind::Sasl:
            return "sasl";
        case SecretKind::ProxyPassword:
            break;
    }
    return "proxy";
}

// The account of a server's secret, or Invalid for an id that names none.
Result<std::string, CredentialError> checked_account(std::int64_t server_id, SecretKind kind) {
    if (server_id < 1) {
        return fail(CredentialError::Invalid);
    }
    return server_secret_account(server_id, kind);
}

// A missing id means the global proxy, whose account carries no id: nullopt gives "proxy", 7 gives
// "server:7:proxy". An id that is present but below 1 fails as Invalid and does not fall back to
// the global entry.
Result<std::string, CredentialError> proxy_account(std::optional<std::int64_t> server_id) {
    if (!server_id) {
        return std::string(kGlobalProxyAccount);
    }
    return checked_account(*server_id, SecretKind::ProxyPassword);
}

// Reads the value under `account` and decodes it; the stored bytes are wiped
// with their buffer whether the value passed or not.
template <class Decode>
auto read_decoded(CredentialStore& store, std::string_view service,
                  const Result<std::string, CredentialError>& account, Decode decode)
    -> decltype(decode(std::string_view())) {
    // The account's error goes back unchanged, and *account is read only once it is known to hold
    // a name.
    if (!account) {
        return fail(account.error());
    }
    auto value = store.get(service, *account);
    // The store's own error passes through, so a missing entry stays NotFound, while a value that
    // fails its decoding reports Invalid.
    if (!value) {
        return fail(value.error());
    }
    // The view points into the buffer owned by `value`, which is destroyed on return, so the
    // decoder has to give back a result that owns its bytes.
    return decode(value->view());
}

// Callers pass the encoded value as a temporary, which lives until this call has returned, so the
// view handed to the store stays valid throughout.
Result<void, CredentialError> write_value(CredentialStore& store, std::string_view service,
                                          const Result<std::string, CredentialError>& account,
                                          const SecretBuffer& value) {
    if (!account) {
        return fail(account.error());
    }
    return store.set(service, *account, value.view());
}

Result<void, CredentialError> erase_account(CredentialStore& store, std::string_view service,
                                            const Result<std::string, CredentialError>& account) {
    if (!account) {
        return fail(account.error());
    }
    auto removed = store.remove(service, *account);
    // NotFound alone is turned into success, so erasing twice gives the same answer. Other errors
    // are passed on, since they do not show that the entry is gone.
    if (!removed && removed.error() != CredentialError::NotFound) {
        return removed;
    }
    return ok<CredentialError>();
}

// The server and NickServ passwords: one line's worth, checked by the
// server-password rule (and the tighter NickServ limit) before writing.
Result<void, CredentialError> write_line_password(CredentialStore& store, std::string_view service,
                                                  std::int64_t server_id, SecretKind kind,
                                                  SecretBuffer password) {
    const bool nickserv = kind == SecretKind::NickservPassword;
    const auto account = checked_account(server_id, kind);
    if (!account) {
        return fail(account.error());
    }
    auto checked = validate_server_password(std::move(password));
    // The order matters: checked->view() may be used only when validation gave a value, and the ||
    // stops before it otherwise. Both kinds pass the server rule first, then NickServ its lower
    // limit: 401 plain letters fail for NickServ, though the server rule accepts 504 of them.
    if (!checked || (nickserv && nickserv_password_too_long(checked->view()))) {
        return fail(CredentialError::Invalid);
    }
    // The prefix has to be the one the decoder of the same kind expects, or the value reads back
    // as Invalid.
    const auto prefix = nickserv ? kNickservPasswordPrefix : kServerPasswordPrefix;
    return write_value(store, service, account, encode_prefixed_secret(prefix, checked->view()));
}

}  // namespace

// Counts bytes, not characters, so a letter that takes two bytes in UTF-8 counts twice. A password
// exactly at the limit still passes.
bool nickserv_password_too_long(std::string_view password) {
    return password.size() > kMaxSavedNickservPasswordBytes;
}

// Builds the name without checking the id: 7 with Sasl gives "server:7:sasl", and 0 would give
// "server:0:sasl". The operations in this namespace go through checked_account first.
std::string server_secret_account(std::int64_t server_id, SecretKind kind) {
    return "server:" + std::to_string(server_id) + ":" + std::string(account_suffix(kind));
}

Result<SecretBuffer, CredentialError> read_server_password(CredentialStore& store,
                                                           std::string_view service,
                                                           std::int64_t server_id) {
    // The kind chooses the account and the decoder chooses the prefix and rule, so the two
    // arguments have to name the same kind of secret.
    return read_decoded(store, service, checked_account(server_id, SecretKind::ServerPassword),
                        decode_server_password_secret);
}

Result<SecretBuffer, CredentialError> read_nickserv_password(CredentialStore& store,
                                                             std::string_view service,
                                                             std::int64_t server_id) {
    return read_decoded(store, service, checked_account(server_id, SecretKind::NickservPassword),
                        decode_nickserv_password_secret);
}

Result<SaslCredentials, CredentialError> read_sasl_credentials(CredentialStore& store,
                                                               std::string_view service,
                                                               std::int64_t server_id) {
    return read_decoded(store, service, checked_account(server_id, SecretKind::Sasl),
                        decode_sasl_secret);
}

Result<SecretBuffer, CredentialError> read_proxy_password(CredentialStore& store,
                                                          std::string_view service,
                                                          std::optional<std::int64_t> server_id) {
    return read_decoded(store, service, proxy_account(server_id), decode_proxy_password_secret);
}

Result<void, CredentialError> write_server_password(CredentialStore& store,
                                                    std::string_view service,
                                                    std::int64_t server_id, SecretBuffer password) {
    return write_line_password(store, service, server_id, SecretKind::ServerPassword,
                               std::move(password));
}

Result<void, CredentialError> write_nickserv_password(CredentialStore& store,
                                                      std::string_view service,
                                                      std::int64_t server_id,
                                                      SecretBuffer password) {
    return write_line_password(store, service, server_id, SecretKind::NickservPassword,
                               std::move(password));
}

Result<void, CredentialError> write_sasl_credentials(CredentialStore& store,
                                                     std::string_view service,
                                                     std::int64_t server_id, std::string username,
                                                     SecretBuffer password) {
    const auto account = checked_account(server_id, SecretKind::Sasl);
    if (!account) {
        return fail(account.error());
    }
    // Both parts of the login are moved in, so `username` and `password` must not be used after
    // this; `checked` holds them now.
    auto checked = validate_sasl_credentials(std::move(username), std::move(password));
    if (!checked) {
        return fail(CredentialError::Invalid);
    }
    auto written = write_value(store, service, account,
                               encode_sasl_secret(checked->username, checked->password.view()));
    // The username is a plain std::string, which does not clear its memory when destroyed. The
    // wipe comes after the write because the encoding reads the username, and the outcome waits in
    // `written` so that the wipe happens whether or not the store took the value.
    wipe_string(checked->username);
    return written;
}

Result<void, CredentialError> write_proxy_password(CredentialStore& store, std::string_view service,
                                                   std::optional<std::int64_t> server_id,
                                                   SecretBuffer password) {
    // The encoding runs even when the id is refused, since both arguments are evaluated before the
    // call; write_value then returns the account's error and the encoded value goes no further.
    return write_value(store, service, proxy_account(server_id),
                       encode_proxy_password_secret(password.view()));
}

Result<void, CredentialError> erase_server_password(CredentialStore& store,
                                                    std::string_view service,
                                                    std::int64_t server_id) {
    // Erasing does not decode the value, so an entry that reads as Invalid can be erased as well.
    return erase_account(store, service, checked_account(server_id, SecretKind::ServerPassword));
}

Result<void, CredentialError> erase_nickserv_password(CredentialStore& store,
                                                      std::string_view service,
                                                      std::int64_t server_id) {
    return erase_account(store, service, checked_account(server_id, SecretKind::NickservPassword));
}

Result<void, CredentialError> erase_sasl_credentials(CredentialStore& store,
                                                     std::string_view service,
                                                     std::int64_t server_id) {
    return erase_account(store, service, checked_account(server_id, SecretKind::Sasl));
}

Result<void, CredentialError> erase_proxy_password(CredentialStore& store, std::string_view service,
                                                   std::optional<std::int64_t> server_id) {
    return erase_account(store, service, proxy_account(server_id));
}

}  // namespace vorn
