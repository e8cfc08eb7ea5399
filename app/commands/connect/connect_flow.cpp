/*
 * Turns a saved server id and the user's sign-in choices into a running connection entered in
 * `Sessions`. `connect_server` packs the command's arguments into a request, and
 * `connect_with_sign_in` takes it through three stages: `read_records` copies the saved rows,
 * `gather` turns rows and request into secrets, roots and a proxy target, and a last stretch
 * without any `co_await` builds the config and starts the connection and its journal. The rows
 * copied in the first stage are compared with the saved ones again in the last, because the
 * coroutine can be suspended for long in between. The first failed `Result` ends the flow, so the
 * order of the calls decides which message the user sees.
 */
#include "app/commands/connect/connect_flow.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/connect/effective_proxy.hpp"
#include "app/commands/connect/sign_in_choices.hpp"
#include "app/commands/profile_access.hpp"
#include "app/commands/session_access.hpp"
#include "app/shell/credentials/credential_error.hpp"
#include "app/shell/tasks/certificate_tasks.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "app/shell/tasks/secret_tasks.hpp"
#include "core/journal/journal.hpp"
#include "core/net/proxy_target.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"
#include "core/profile/servers/connection_target.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/profile/servers/server_refusals.hpp"
#include "core/profile/tasks/session_callbacks.hpp"
#include "core/profile/tasks/store_tasks.hpp"
#include "core/session/supervision/connection_start.hpp"

namespace vorn {

namespace {

// "{}" of `pattern` filled with `detail`.
Error filled(std::string_view pattern, std::string_view detail) {
    // `pattern` must contain "{}": without it `find` returns `npos` and `replace` throws
    // `std::out_of_range`. Only the first "{}" is filled.
    std::string text(pattern);
    text.replace(text.find("{}"), 2, detail);
    return Error{std::move(text)};
}

// The outcome of a blocking read; a task that itself failed ends the flow
// with `failed_task`, since the flow does not tell it apart from the store or
// the file being unavailable.
template <class F>
asio::awaitable<Result<std::invoke_result_t<F&>>> on_blocking_pool(Runtime& runtime, F read,
                                                                   std::string_view failed_task) {
    // Only exceptions are turned into `failed_task` here. The read's own error is a value and
    // passes through untouched, so callers get two layers: the outer `Result` tells whether the
    // task ran, the inner one what the read found.
    try {
        co_return co_await run_blocking(runtime.blocking_executor(), std::move(read));
    } catch (...) {
        co_return fail(sentence_error(failed_task));
    }
}

// A saved secret or file the user chose: a failed task and every error of
// the read, not found included, end the flow.
template <class F, class Describe>
asio::awaitable<Result<typename std::invoke_result_t<F&>::value_type>> read_chosen(
    Runtime& runtime, F read, std::string_view failed_task, Describe describe_error) {
    // Both layers are peeled off in turn: first the task's failure, whose message is already made,
    // then the read's error, which `describe_error` puts into words. What is left is the bare
    // value.
    auto outcome = co_await on_blocking_pool(runtime, std::move(read), failed_task);
    if (!outcome) {
        co_return fail(std::move(outcome).error());
    }
    if (!*outcome) {
        co_return fail(sentence_error(describe_error(outcome->error())));
    }
    co_return std::move(*outcome).value();
}

// An ordinary function that hands back the awaitable of `read_chosen`, so it adds no coroutine
// frame of its own. `read` is moved along, and `runtime` must live until the caller has awaited
// the result.
template <class F>
asio::awaitable<Result<typename std::invoke_result_t<F&>::value_type>> read_chosen_secret(
    Runtime& runtime, F read) {
    return read_chosen(runtime, std::move(read), kCredentialLockUnavailable,
                       [](CredentialError error) { return credential_error_text(error); });
}

// An absent record differs; so does any change of a saved field.
bool saved_server_differs(const Result<SavedServer>& found, const SavedServer& copy) {
    // The `||` keeps `*found` from being reached when the lookup failed, whatever the reason for
    // the failure was.
    return !found || !(*found == copy);
}

// Whether the server runs (or waits to reconnect), under `Sessions`.
Result<bool> server_running(Sessions& sessions, std::int64_t server_id) {
    // The lock is released on return, so the answer may be outdated as soon as the caller has it.
    // It serves as an early refusal; the binding check is made later under a lock that is kept.
    auto guard = sessions.try_lock();
    if (!guard) {
        return fail(sentence_error(kConnectionsUnavailable));
    }
    return session_is_active(**guard, server_id);
}

// The records a connect needs from the saved list, copied out of it.
struct ConnectRecords {
    // The record the command named, while `target` is the one whose address, settings and secrets
    // are used. They can be two different rows, as for a network behind a bouncer, and both are
    // compared with the saved list again before the start.
    SavedServer own;
    SavedServer target;
    std::optional<std::string> netid;
    std::vector<std::string> autojoin;
    std::vector<std::string> on_connect;
    // Decides in `gather` whether a saved NickServ password is looked up at all.
    bool top_level = true;
};

Result<ConnectRecords> read_records(ProfileDatabase& database, std::int64_t server_id) {
    std::vector<SavedServer> servers;
    {
        // The database lock covers only the select. Everything after this block works on the
        // copied list, so resolving the target and checking its details does not keep others
        // waiting.
        auto guard = lock_open_profile(database);
        if (!guard) {
            return fail(std::move(guard).error());
        }
        auto listed = select_live_servers(**guard.value());
        if (!listed) {
            return fail(store_error_text(listed.error()));
        }
        servers = std::move(listed).value();
    }
    // The target is resolved from the same list that `own` is taken from below, so both records
    // show the profile at one moment.
    auto target = resolve_connection_target(servers, server_id);
    if (!target) {
        return fail(store_error_text(target.error()));
    }
    // A record whose details did not read would connect without settings
    // such as its own proxy.
    if (auto readable = require_readable_details(target->server); !readable) {
        return fail(store_error_text(readable.error()));
    }
    for (const SavedServer& server : servers) {
        if (server.id == server_id) {
            return ConnectRecords{server,           target->server,     target->netid,
                                  target->autojoin, target->on_connect, target->top_level};
        }
    }
    return fail(sentence_error(kServerNotFound));
}

// The secrets the user chose to sign in with, read from the store or
// checked as typed.
struct ChosenSecrets {
    // Empty when no server password was chosen, which is a valid outcome and not an error.
    std::optional<SecretBuffer> server_password;
    // Null when no client certificate was chosen; `gather` and `sasl_choice` test it that way.
    CertifiedKeyPtr certificate;
    std::optional<SaslCredentials> plain;
};

// Everything a connect reads before its final phase, which must not wait.
struct Gathered {
    // The final phase moves these parts out one by one, so one `Gathered` serves one connection.
    ChosenSecrets chosen;
    std::vector<DerCertificate> roots;
    OnConnectSettings extras;
    std::optional<ProxyTarget> proxy_target;
};

// The saved password is tried first, then the typed one. A request with both does not get this
// far, since `check_sign_in_choices` refuses it. With neither, the result is a success holding an
// empty optional, so callers must test both layers.
asio::awaitable<Result<std::optional<SecretBuffer>>> chosen_server_password(
    Runtime& runtime, const SecretTaskContext& context, std::int64_t target_id,
    SignInRequest& request) {
    if (request.use_saved_server_password) {
        // `context` is captured by reference: it lives in the frame of `gather`, which stays
        // suspended until this read has finished. The id is captured by value.
        auto read = [&context, target_id] {
            return blocking_read_server_password(context, target_id);
        };
        auto saved = co_await read_chosen_secret(runtime, std::move(read));
        if (!saved) {
            co_return fail(std::move(saved).error());
        }
        co_return std::optional<SecretBuffer>(std::move(saved).value());
    }
    if (request.server_password) {
        // The typed password is moved out here, yet `request.server_password` still counts as set.
        // `chosen_secrets` resets it afterwards.
        auto valid = validate_server_password(std::move(request.server_password->password));
        if (!valid) {
            co_return fail(store_error_text(valid.error()));
        }
        co_return std::optional<SecretBuffer>(std::move(valid).value());
    }
    co_return std::optional<SecretBuffer>();
}

// Not asking for a certificate yields a null key as a success. Asking for one with no saved path
// fails before any file is opened.
asio::awaitable<Result<CertifiedKeyPtr>> chosen_certificate(Runtime& runtime,
                                                            const SavedServer& target,
                                                            const SignInRequest& request) {
    if (!request.use_client_certificate) {
        co_return CertifiedKeyPtr();
    }
    if (!target.client_cert_path) {
        co_return fail(sentence_error(kSaveCertificateFirst));
    }
    // The paths are copied into the read, so the pool thread works on its own values and not on
    // `target`.
    auto read = [path = *target.client_cert_path, key = target.client_key_path] {
        return blocking_read_client_certificate(path, key);
    };
    co_return co_await read_chosen(runtime, std::move(read), kClientCertificateUnreadable,
                                   [](CertificateFileError error) { return describe(error); });
}

// Follows the same order as the server password: saved, then typed, then an empty optional for no
// SASL PLAIN login.
asio::awaitable<Result<std::optional<SaslCredentials>>> chosen_sasl(
    Runtime& runtime, const SecretTaskContext& context, std::int64_t target_id,
    SignInRequest& request) {
    if (request.use_saved_sasl) {
        auto read = [&context, target_id] {
            return blocking_read_sasl_credentials(context, target_id);
        };
        auto saved = co_await read_chosen_secret(runtime, std::move(read));
        if (!saved) {
            co_return fail(std::move(saved).error());
        }
        co_return std::optional<SaslCredentials>(std::move(saved).value());
    }
    if (request.auth) {
        // The username is copied into an ordinary string, while the password is handed over by
        // move so that no second copy of it is made here.
        auto valid = validate_sasl_credentials(std::string(request.auth->username.view()),
                                               std::move(request.auth->password));
        if (!valid) {
            co_return fail(store_error_text(valid.error()));
        }
        co_return std::optional<SaslCredentials>(std::move(valid).value());
    }
    co_return std::optional<SaslCredentials>();
}

// The server password, the certificate and the SASL credentials, in that
// order; the typed inputs are spent once all three are in.
asio::awaitable<Result<ChosenSecrets>> chosen_secrets(Runtime& runtime,
                                                      const SecretTaskContext& context,
                                                      const SavedServer& target,
                                                      SignInRequest& request) {
    ChosenSecrets chosen;
    // The order can be observed: with a saved server password chosen and a certificate wanted but
    // no path saved, the store is asked for the password before the flow fails on the certificate.
    auto server_password = co_await chosen_server_password(runtime, context, target.id, request);
    if (!server_password) {
        co_return fail(std::move(server_password).error());
    }
    chosen.server_password = std::move(server_password).value();
    auto certificate = co_await chosen_certificate(runtime, target, request);
    if (!certificate) {
        co_return fail(std::move(certificate).error());
    }
    chosen.certificate = std::move(certificate).value();
    auto plain = co_await chosen_sasl(runtime, context, target.id, request);
    if (!plain) {
        co_return fail(std::move(plain).error());
    }
    chosen.plain = std::move(plain).value();
    // The request lives in the caller's frame until the whole flow ends. Without these resets the
    // typed inputs would stay in memory through the remaining reads and the start.
    request.auth.reset();
    request.server_password.reset();
    co_return chosen;
}

// The saved NickServ password joins a top-level server that signs in no
// other way; one that cannot be read is a warning, not a failure.
asio::awaitable<Result<void>> add_nickserv_login(Runtime& runtime, const SecretTaskContext& context,
                                                 const SavedServer& target,
                                                 OnConnectSettings& extras) {
    auto read = [&context, target_id = target.id] {
        return blocking_read_nickserv_password(context, target_id);
    };
    auto outcome = co_await on_blocking_pool(runtime, std::move(read), kCredentialLockUnavailable);
    if (!outcome) {
        co_return fail(std::move(outcome).error());
    }
    // Three cases: a password that was found needs TLS, and without it the connect fails instead
    // of going on without the login; `NotFound` is passed over silently; any other error becomes a
    // warning and the connect goes on.
    if (*outcome) {
        if (!target.tls) {
            co_return fail(sentence_error(kNickServNeedsTls));
        }
        extras.nickserv = NickServLogin{target.nickname, std::move(*outcome).value()};
        // Taken over only together with a login, so without a readable NickServ password the saved
        // `regain` setting has no effect here.
        extras.regain = target.details.regain;
    } else if (outcome->error() != CredentialError::NotFound) {
        extras.warnings.push_back(
            filled(kNickServUnreadable, credential_error_text(outcome->error())).message);
    }
    co_return ok();
}

// The proxy the server goes through, with its saved password when it needs one.
asio::awaitable<Result<std::optional<ProxyTarget>>> proxy_target_of(
    Runtime& runtime, const SecretTaskContext& context, ProfileDatabase& database,
    const SavedServer& target) {
    auto proxy = effective_proxy(target.id, target.details.proxy, database);
    if (!proxy) {
        co_return fail(std::move(proxy).error());
    }
    std::optional<SecretBuffer> proxy_password;
    if (proxy_needs_password(proxy->settings)) {
        // The password belongs to the server whose proxy settings were picked, so it is looked up
        // under `proxy->server_id` and not under `target.id`.
        auto read = [&context, source = proxy->server_id] {
            return blocking_read_proxy_password(context, source);
        };
        auto outcome =
            co_await on_blocking_pool(runtime, std::move(read), kCredentialLockUnavailable);
        if (!outcome) {
            co_return fail(std::move(outcome).error());
        }
        // `NotFound` goes on with an empty password and leaves the decision to
        // `prepare_proxy_target`, whose refusal can tell the user what to save. Every other error
        // ends the flow here.
        if (*outcome) {
            proxy_password.emplace(std::move(*outcome).value());
        } else if (outcome->error() != CredentialError::NotFound) {
            co_return fail(
                filled(kProxyPasswordUnreadable, credential_error_text(outcome->error())));
        }
    }
    auto proxy_target = prepare_proxy_target(proxy->settings, std::move(proxy_password));
    if (!proxy_target) {
        co_return fail(sentence_error(describe(proxy_target.error())));
    }
    co_return std::move(proxy_target).value();
}

// Every secret and file the connect needs, read one after another with no
// lock held.
asio::awaitable<Result<Gathered>> gather(ConnectStates& states, const ProfileHandle& database,
                                         const ConnectRecords& records, SignInRequest& request) {
    const SavedServer& target = records.target;
    // Shared by all the secret reads below, which hold references to it, so it has to stay in this
    // frame until the last of them is done.
    const SecretTaskContext context = secret_task_context(states.profile, database, states.store);
    Gathered gathered;
    auto chosen = co_await chosen_secrets(states.runtime, context, target, request);
    if (!chosen) {
        co_return fail(std::move(chosen).error());
    }
    gathered.chosen = std::move(chosen).value();

    auto roots = decode_trusted_roots(target.details.trusted_roots);
    if (!roots) {
        co_return fail(sentence_error(describe(roots.error())));
    }
    gathered.roots = std::move(roots).value();

    gathered.extras.autojoin = records.autojoin;
    gathered.extras.on_connect = records.on_connect;
    // `chosen` must be filled before this test. A server password does not count as another way to
    // sign in: a top-level server with only that chosen still has its NickServ password looked up.
    if (!gathered.chosen.plain && !gathered.chosen.certificate && records.top_level) {
        auto added = co_await add_nickserv_login(states.runtime, context, target, gathered.extras);
        if (!added) {
            co_return fail(std::move(added).error());
        }
    }

    auto proxy_target = co_await proxy_target_of(states.runtime, context, *database, target);
    if (!proxy_target) {
        co_return fail(std::move(proxy_target).error());
    }
    gathered.proxy_target = std::move(proxy_target).value();
    co_return gathered;
}

// Moves the roots and the proxy target out of `gathered`, so it can be called once per connect.
// Address, identity and transport come from the target record.
ConnectionConfig connection_config(const ConnectRecords& records, Gathered& gathered,
                                   Profile& profile, const ProfileHandle& database,
                                   std::int64_t server_id) {
    const SavedServer& target = records.target;
    ConnectionConfig config;
    config.host = target.host;
    config.port = target.port;
    config.tls = target.tls;
    config.nickname = target.nickname;
    config.username = target.details.username;
    config.realname = target.details.realname;
    config.alt_nicknames = target.details.alt_nicknames;
    config.trusted_roots = std::move(gathered.roots);
    config.trusted_certificates = target.details.trusted_certificates;
    config.proxy_target = std::move(gathered.proxy_target);
    config.websocket_path = target.details.websocket;
    config.netid = records.netid;
    config.general_settings = profile.settings_holder;
    config.save_sts_policy = make_save_sts_policy(database, target.host);
    // Uses the id the command named, while the STS policy above goes by the target's host. When
    // the two records differ, history is caught up for the requested one.
    config.history_catch_up_point = make_history_catch_up_point(database, server_id);
    return config;
}

// The certificate is looked at first and would win over PLAIN credentials, but
// `check_sign_in_choices` has already refused a request with both.
SaslChoice sasl_choice(ChosenSecrets& chosen) {
    if (chosen.certificate) {
        return SaslChoice::external(std::move(chosen.certificate));
    }
    if (chosen.plain) {
        return SaslChoice::plain(std::move(chosen.plain->username),
                                 std::move(chosen.plain->password));
    }
    return SaslChoice::none();
}

}  // namespace

asio::awaitable<Result<void>> connect_with_sign_in(ConnectStates states, SignInRequest request) {
    const std::int64_t id = request.server_id;
    auto database = profile_database(states.profile);
    if (!database) {
        co_return fail(std::move(database).error());
    }
    auto records = read_records(**database, id);
    if (!records) {
        co_return fail(std::move(records).error());
    }
    // Refers into `records`, which stays in this frame unmoved, so the reference holds across the
    // `co_await` below.
    const SavedServer& target = records->target;

    // Filled by position: the order must match the fields of `SignInChoices`, and two swapped
    // flags would still compile.
    const SignInChoices choices{request.auth.has_value(), request.use_saved_sasl,
                                request.server_password.has_value(),
                                request.use_saved_server_password, request.use_client_certificate};
    if (auto refusal = check_sign_in_choices(choices, target.tls)) {
        co_return fail(sentence_error(*refusal));
    }
    // Before any secret is read, so a repeated connect never reaches the store.
    if (auto running = server_running(states.sessions, id); !running) {
        co_return fail(std::move(running).error());
    } else if (*running) {
        co_return fail(sentence_error(kAlreadyRunning));
    }

    // The only suspension in this function. While it lasts, other commands may edit the saved rows
    // or start the same server, which is why both are checked again afterwards.
    auto gathered = co_await gather(states, *database, *records, request);
    if (!gathered) {
        co_return fail(std::move(gathered).error());
    }

    // The final phase: no waits from here on, and `Sessions` held throughout
    // so that two connects of one server cannot both start it.
    auto running = states.sessions.try_lock();
    if (!running) {
        co_return fail(sentence_error(kConnectionsUnavailable));
    }
    // Two connects of server 1 can both pass the first check while neither has an entry. The first
    // to take this lock inserts one, and the second is refused here.
    if (session_is_active(**running, id)) {
        co_return fail(sentence_error(kAlreadyRunning));
    }
    // The secrets were gathered for the copied records, so an edit of either row since then makes
    // them unfit to use together with the new settings.
    if (saved_server_differs(find_server(states.profile, id), records->own) ||
        saved_server_differs(find_server(states.profile, target.id), target)) {
        co_return fail(sentence_error(kSettingsChanged));
    }

    // The three moves out of `gathered` take separate parts, so none sees a value another has
    // emptied. Only `extras` is left, and it goes to the start below.
    ConnectionParams params{connection_config(*records, *gathered, states.profile, *database, id),
                            std::move(gathered->chosen.server_password),
                            sasl_choice(gathered->chosen), *database, id};
    // The connection and its journal share one worker; separate connections
    // take the workers in turn.
    const asio::any_io_executor worker = states.runtime.executor_in_turn();
    auto started = start_connection(states.runtime, worker, std::move(params),
                                    kDefaultReconnectPolicy, std::move(gathered->extras));
    if (!started) {
        co_return fail(Error{std::move(started).error()});
    }
    ConnectionHandle handle = std::move(started).value();
    // Moving from the optional's content leaves the optional itself set, so it is reset to keep an
    // emptied receiver out of the handle stored in `Sessions`.
    Receiver<SessionEvent> journal_events = std::move(*handle.journal_events);
    handle.journal_events.reset();
    auto core = start_journal(states.runtime, worker, *database, id, target.nickname,
                              saved_casemapping(**database, id), std::move(journal_events),
                              states.profile.settings_holder);
    // An entry still there is one whose connection has ended.
    running.value()->insert_or_assign(id, RunningConnection{std::move(handle), std::move(core)});
    co_return ok();
}

asio::awaitable<Result<void>> connect_server(std::int64_t id, std::optional<SaslInput> auth,
                                             bool use_saved,
                                             std::optional<PasswordInput> server_password,
                                             bool use_saved_server_password,
                                             bool use_client_certificate, Profile& profile,
                                             Sessions& sessions, Runtime& runtime) {
    // The order differs from the parameters: both optional inputs come first, then three flags in
    // a row that the compiler would accept in any order.
    SignInRequest request{id,        std::move(auth),           std::move(server_password),
                          use_saved, use_saved_server_password, use_client_certificate};
    co_return co_await connect_with_sign_in(
        ConnectStates{profile, sessions, runtime, system_credential_store()}, std::move(request));
}

}  // namespace vorn
