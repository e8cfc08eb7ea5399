/*
 * Reports, saves and deletes the stored secrets of a server or of the global proxy. Each save
 * builds a context through save_context, moves it with the secret into a closure and awaits that
 * closure on the blocking pool. The four deletions share delete_secret, which differs between them
 * in the confirmation text and the erase function. saved_sign_in first works out which server a
 * sign-in would really use, then asks the store about that one. Failures at any step come back as
 * a Result whose error is the text for the user.
 */
#include "app/commands/settings/secret_commands.hpp"

#include <string>
#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/profile_access.hpp"
#include "app/shell/credentials/credential_error.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "app/shell/tasks/secret_tasks.hpp"
#include "core/journal/task_answer.hpp"
#include "core/net/proxy_target.hpp"
#include "core/profile/servers/connection_target.hpp"

namespace vorn {
namespace {

// Runs `task` on the blocking pool. A task that never answered (it threw, or
// the runtime dropped it) counts as an unreachable store.
template <class Task>
asio::awaitable<std::invoke_result_t<Task&>> on_blocking_pool(Runtime& runtime, Task task) {
    // Two kinds of failure meet here. An empty answer means the task gave no result at all and is
    // turned into an error below, while a Result that holds the task's own error is passed on
    // unchanged. The task must therefore return a Result that can be built from this function's
    // fail().
    auto answer = co_await answer_of(runtime.blocking_executor(), std::move(task));
    if (!answer) {
        co_return fail(sentence_error(kCredentialLockUnavailable));
    }
    co_return std::move(*answer);
}

// Turns the store's error type into the text error that on_blocking_pool also produces, so that a
// deletion's closure has a single result type for both.
Result<void> credential_outcome(Result<void, CredentialError> outcome) {
    if (!outcome) {
        return fail(sentence_error(credential_error_text(outcome.error())));
    }
    return {};
}

// The context a save hands its blocking task: the server must be live and,
// for a sign-in secret, use TLS itself (a network's own flag, not its
// bouncer's); then the open database, for the re-check under the credential
// lock.
Result<SecretTaskContext> save_context(const Profile& profile, std::optional<std::int64_t> id,
                                       std::optional<std::string_view> tls_refusal) {
    // No id stands for the global proxy, which has no server row to check.
    if (id) {
        auto server = find_server(profile, *id);
        if (!server) {
            return fail(std::move(server).error());
        }
        // This comes after the look-up, so an unknown server is reported as not found and not as
        // lacking TLS. A caller that passes no refusal text, as save_proxy_password does, skips
        // the check.
        if (tls_refusal && !server->tls) {
            return fail(sentence_error(*tls_refusal));
        }
    }
    // A save cannot go on without the database, even when no id was given. delete_context
    // tolerates the same failure.
    auto database = profile_database(profile);
    if (!database) {
        return fail(std::move(database).error());
    }
    return secret_task_context(profile, std::move(database).value());
}

// The context a deletion hands its blocking task: only the existence of the
// server counts, and the database is not used.
Result<SecretTaskContext> delete_context(const Profile& profile, std::optional<std::int64_t> id) {
    // With an id, a profile that cannot be read already fails in this look-up. Without one,
    // nothing in the profile has been needed so far.
    if (id) {
        auto server = find_server(profile, *id);
        if (!server) {
            return fail(std::move(server).error());
        }
    }
    // A database that does not open is no error here: the context then carries null. This lets the
    // global proxy password be deleted while the profile cannot be used, and it holds only as long
    // as the erase functions leave the database alone.
    auto database = profile_database(profile);
    return secret_task_context(profile, database ? std::move(database).value() : nullptr);
}

using Erase = Result<void, CredentialError> (*)(const SecretTaskContext&,
                                                std::optional<std::int64_t>);

// A deletion that always names a server.
template <auto EraseOfServer>
Result<void, CredentialError> of_server(const SecretTaskContext& context,
                                        std::optional<std::int64_t> server_id) {
    // Dereferences without a check. The three commands that use this adapter take a plain id,
    // which becomes a filled optional on its way through delete_secret. Passing it for a deletion
    // whose id may be missing would be undefined behaviour.
    return EraseOfServer(context, *server_id);
}

// Checks the confirmation first, then the server, and then runs `erase` on the blocking pool. An
// unconfirmed request for a server that does not exist is thus answered with the confirmation
// text. `profile` and `runtime` are references held by a coroutine, so the caller must keep both
// alive until it finishes.
asio::awaitable<Result<void>> delete_secret(std::optional<std::int64_t> id, bool confirmed,
                                            std::string_view unconfirmed, const Profile& profile,
                                            Runtime& runtime, Erase erase) {
    if (!confirmed) {
        co_return fail(sentence_error(unconfirmed));
    }
    auto context = delete_context(profile, id);
    if (!context) {
        co_return fail(std::move(context).error());
    }
    // The closure owns its context and holds the id and function pointer by value, so it refers to
    // nothing in this coroutine's frame while it runs on the pool.
    auto task = [context = std::move(context).value(), id, erase]() {
        return credential_outcome(erase(context, id));
    };
    co_return co_await on_blocking_pool(runtime, std::move(task));
}

}  // namespace

// Resolves the server whose sign-in counts, answers from the profile if that server has no TLS,
// and otherwise reads the store on the blocking pool. From the resolution on, the TLS flag, the
// certificate and the secrets all belong to the resolved server, not to `id`.
asio::awaitable<Result<SavedSignIn>> saved_sign_in(std::int64_t id, const Profile& profile,
                                                   Runtime& runtime) {
    // Loads all live servers instead of one row, because for a network the answer depends on a
    // second row, its bouncer.
    auto servers = run_store_operation(
        profile, [](ProfileStore& store) { return select_live_servers(store); });
    if (!servers) {
        co_return fail(std::move(servers).error());
    }
    auto target = resolve_connection_target(*servers, id);
    if (!target) {
        co_return fail(store_error_text(target.error()));
    }
    // This is the resolved server's flag, while save_context tests the flag of the row it was
    // given. A network with tls = 0 under a bouncer with tls = 1 therefore gets past this line,
    // although saving a server password for that network is refused.
    if (!target->server.tls) {
        // Returns before the certificate is looked at, so a plain server with a certificate path
        // set also reports no certificate.
        co_return SavedSignIn{};
    }
    const bool client_certificate = target->server.client_cert_path.has_value();
    auto database = profile_database(profile);
    if (!database) {
        co_return fail(std::move(database).error());
    }
    // Captures the resolved id, so a network's request reads the entries filed under its bouncer.
    // The return type is spelled out because the two return statements have different types and
    // none could be deduced.
    auto task = [context = secret_task_context(profile, std::move(database).value()),
                 target_id = target->server_id]() -> Result<SavedSecrets, Error> {
        auto saved = blocking_saved_sign_in(context, target_id);
        if (!saved) {
            return fail(sentence_error(credential_error_text(saved.error())));
        }
        return *saved;
    };
    auto saved = co_await on_blocking_pool(runtime, std::move(task));
    if (!saved) {
        co_return fail(std::move(saved).error());
    }
    // A certificate takes the place of SASL but leaves the server password alone. With both
    // secrets saved and a certificate set, the reply is sasl false, server password true,
    // certificate true.
    co_return SavedSignIn{saved->sasl && !client_certificate, saved->server_password,
                          client_certificate};
}

// Checks only the server and its TLS flag here. The password itself is judged in the blocking
// task, whose refusal comes back as the answer of this command.
asio::awaitable<Result<void>> save_server_password(std::int64_t id, PasswordInput input,
                                                   const Profile& profile, Runtime& runtime) {
    auto context = save_context(profile, id, kServerPasswordNeedsTls);
    if (!context) {
        co_return fail(std::move(context).error());
    }
    // The closure is mutable so that the password can be moved out of it. In a const closure
    // std::move would yield a const value that cannot be moved from. The task can therefore run
    // just once.
    auto task = [context = std::move(context).value(), id,
                 password = std::move(input.password)]() mutable {
        return blocking_save_server_password(context, id, std::move(password));
    };
    co_return co_await on_blocking_pool(runtime, std::move(task));
}

// Follows the same path as save_server_password, with a user name beside the password and its own
// text for a server without TLS.
asio::awaitable<Result<void>> save_sasl_credentials(std::int64_t id, SaslInput auth,
                                                    const Profile& profile, Runtime& runtime) {
    auto context = save_context(profile, id, kSaslNeedsTls);
    if (!context) {
        co_return fail(std::move(context).error());
    }
    // The whole input moves into the closure, so the view of the user name is taken from memory
    // the closure owns. The user name is copied into a string and the password moved; they are
    // separate members, so the order in which the arguments are evaluated does not matter.
    auto task = [context = std::move(context).value(), id, auth = std::move(auth)]() mutable {
        return blocking_save_sasl_credentials(context, id, std::string(auth.username.view()),
                                              std::move(auth.password));
    };
    co_return co_await on_blocking_pool(runtime, std::move(task));
}

// As with the server password, the TLS flag tested is that of the row named by `id`, so a network
// needs its own flag set even if its bouncer uses TLS.
asio::awaitable<Result<void>> save_nickserv_password(std::int64_t id, PasswordInput input,
                                                     const Profile& profile, Runtime& runtime) {
    auto context = save_context(profile, id, kNickservNeedsTls);
    if (!context) {
        co_return fail(std::move(context).error());
    }
    auto task = [context = std::move(context).value(), id,
                 password = std::move(input.password)]() mutable {
        return blocking_save_nickserv_password(context, id, std::move(password));
    };
    co_return co_await on_blocking_pool(runtime, std::move(task));
}

// The one save that accepts a missing id and a server without TLS, since it passes no refusal text
// to save_context.
asio::awaitable<Result<void>> save_proxy_password(std::optional<std::int64_t> id,
                                                  PasswordInput input, const Profile& profile,
                                                  Runtime& runtime) {
    auto context = save_context(profile, id, std::nullopt);
    if (!context) {
        co_return fail(std::move(context).error());
    }
    // This password is checked before any work goes to the pool, unlike the other secrets. The
    // check follows the server look-up, so a bad password for an unknown server is answered with
    // the server's error.
    auto password = validate_proxy_password(std::move(input.password));
    if (!password) {
        co_return fail(sentence_error(describe(password.error())));
    }
    auto task = [context = std::move(context).value(), id,
                 password = std::move(password).value()]() mutable {
        // The optional id is passed on as it is, and a missing one selects the global proxy's
        // entry.
        return blocking_save_proxy_password(context, id, std::move(password));
    };
    co_return co_await on_blocking_pool(runtime, std::move(task));
}

// The id turns into a filled optional in the call to delete_secret, and of_server unwraps it again
// for an erase function that takes a plain id.
asio::awaitable<Result<void>> delete_server_password(std::int64_t id, bool confirmed,
                                                     const Profile& profile, Runtime& runtime) {
    co_return co_await delete_secret(id, confirmed, kConfirmServerPasswordRemoval, profile, runtime,
                                     &of_server<&blocking_delete_server_password>);
}

asio::awaitable<Result<void>> delete_sasl_credentials(std::int64_t id, bool confirmed,
                                                      const Profile& profile, Runtime& runtime) {
    co_return co_await delete_secret(id, confirmed, kConfirmSaslRemoval, profile, runtime,
                                     &of_server<&blocking_delete_sasl_credentials>);
}

asio::awaitable<Result<void>> delete_nickserv_password(std::int64_t id, bool confirmed,
                                                       const Profile& profile, Runtime& runtime) {
    co_return co_await delete_secret(id, confirmed, kConfirmNickservRemoval, profile, runtime,
                                     &of_server<&blocking_delete_nickserv_password>);
}

// The erase function accepts an optional id itself, so it needs no of_server adapter. A missing id
// reaches it unchanged and skips the server look-up in delete_context.
asio::awaitable<Result<void>> delete_proxy_password(std::optional<std::int64_t> id, bool confirmed,
                                                    const Profile& profile, Runtime& runtime) {
    co_return co_await delete_secret(id, confirmed, kConfirmProxyPasswordRemoval, profile, runtime,
                                     &blocking_delete_proxy_password);
}

}  // namespace vorn
