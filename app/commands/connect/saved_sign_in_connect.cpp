/*
 * Connects servers without a user at hand by turning what is saved into a `SignInRequest`. Both
 * commands end in `connect_with_saved_sign_in`, which resolves the target, looks up on the
 * blocking executor which secrets are saved, derives the choices and hands the request to
 * `connect_with_sign_in`. Two ids run through it: TLS, certificate and secrets are those of the
 * resolved target, while the connection is made under the id asked for. `autoconnect_servers`
 * swaps the launch flag first and then takes the servers in turn, collecting refusals as outcomes.
 */
#include "app/commands/connect/saved_sign_in_connect.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/profile_access.hpp"
#include "app/shell/credentials/credential_error.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "app/shell/tasks/secret_tasks.hpp"
#include "core/profile/servers/connection_target.hpp"

namespace vorn {
namespace {

// The open database and its live saved servers, read under its lock.
struct LiveServers {
    // Kept beside the list because the secret lookup needs the same open database afterwards.
    ProfileHandle database;
    std::vector<SavedServer> servers;
};

Result<LiveServers> live_servers(const Profile& profile) {
    auto database = profile_database(profile);
    if (!database) {
        return fail(std::move(database).error());
    }
    auto listed = list_live_servers(**database);
    if (!listed) {
        return fail(std::move(listed).error());
    }
    return LiveServers{std::move(database).value(), std::move(listed).value()};
}

}  // namespace

Result<SignInChoices> saved_sign_in_choices(bool tls, bool has_client_certificate, bool sasl_saved,
                                            bool server_password_saved) {
    SignInChoices choices;
    if (tls) {
        choices.client_certificate = has_client_certificate;
        // A certificate wins over a saved login, since `check_sign_in_choices` refuses the two
        // together. With TLS, a certificate and a saved login, only `client_certificate` is set.
        choices.saved_sasl = sasl_saved && !has_client_certificate;
        choices.saved_server_password = server_password_saved;
    } else if (sasl_saved || server_password_saved) {
        // A certificate alone does not lead here: without TLS and with nothing saved, the choices
        // stay empty and the connect goes on without it.
        return fail(sentence_error(kSavedSignInNeedsTls));
    }
    return choices;
}

asio::awaitable<Result<void>> connect_with_saved_sign_in(ConnectStates states,
                                                         std::int64_t server_id) {
    auto live = live_servers(states.profile);
    if (!live) {
        co_return fail(std::move(live).error());
    }
    // The copy outlives `resolved`, which ends with the block. For a network the target carries
    // its bouncer's id, so the bouncer's secrets are looked up below.
    std::optional<SavedServer> target;
    {
        auto resolved = resolve_connection_target(live->servers, server_id);
        if (!resolved) {
            co_return fail(store_error_text(resolved.error()));
        }
        target = resolved->server;
    }

    const SecretTaskContext context =
        secret_task_context(states.profile, live->database, states.store);
    // `context` is captured by reference, so it has to stay in this coroutine's frame until the
    // `co_await` below has finished.
    auto read = [&context, target_id = target->id] {
        return blocking_saved_sign_in(context, target_id);
    };
    std::optional<Result<SavedSecrets, CredentialError>> saved;
    try {
        saved.emplace(co_await run_blocking(states.runtime.blocking_executor(), std::move(read)));
    } catch (const std::exception&) {
        // An exception out of the blocking task becomes this one text, while an error the task
        // returns keeps its own text below.
        co_return fail(sentence_error(kCredentialLockUnavailable));
    }
    if (!*saved) {
        co_return fail(sentence_error(credential_error_text(saved->error())));
    }

    auto choices = saved_sign_in_choices(target->tls, target->client_cert_path.has_value(),
                                         (*saved)->sasl, (*saved)->server_password);
    if (!choices) {
        co_return fail(std::move(choices).error());
    }
    SignInRequest request;
    // The id asked for and not `target->id`, so that a network runs under its own entry although
    // it signs in with its bouncer's details.
    request.server_id = server_id;
    request.use_client_certificate = choices->client_certificate;
    request.use_saved_sasl = choices->saved_sasl;
    request.use_saved_server_password = choices->saved_server_password;
    co_return co_await connect_with_sign_in(states, std::move(request));
}

asio::awaitable<Result<std::vector<AutoconnectOutcome>>> autoconnect_servers(ConnectStates states,
                                                                             Launched& launched) {
    std::vector<AutoconnectOutcome> outcomes;
    // Exactly one call of the process gets past here, even when it fails.
    if (launched.exchange(true)) {
        co_return outcomes;
    }
    auto live = live_servers(states.profile);
    if (!live) {
        co_return fail(std::move(live).error());
    }
    // The list is read once for the loop, but each connect reads the servers again and so works on
    // their state at that moment.
    for (const SavedServer& server : live->servers) {
        // A network is passed over even when it is flagged, and gives no outcome;
        // `connect_network` is the way to start one.
        if (!server.autoconnect || server.parent_id) {
            continue;
        }
        // The connect flow places each connection on the next worker in turn.
        auto started = co_await connect_with_saved_sign_in(states, server.id);
        AutoconnectOutcome outcome{server.id, std::nullopt};
        // A refusal becomes this server's own error and the loop goes on, so it does not hold back
        // the servers after it.
        if (!started) {
            outcome.error = std::move(started).error().message;
        }
        outcomes.push_back(std::move(outcome));
    }
    co_return outcomes;
}

asio::awaitable<Result<void>> connect_network(std::int64_t id, Profile& profile, Sessions& sessions,
                                              Runtime& runtime) {
    auto record = find_server(profile, id);
    if (!record) {
        co_return fail(std::move(record).error());
    }
    // Needed because the path below would connect a top-level server just as well.
    if (!record->parent_id) {
        co_return fail(sentence_error(kNotANetwork));
    }
    co_return co_await connect_with_saved_sign_in(
        ConnectStates{profile, sessions, runtime, system_credential_store()}, id);
}

asio::awaitable<Result<std::vector<AutoconnectOutcome>>> autoconnect(AppStates& states,
                                                                     Runtime& runtime) {
    // The system's credential store is put in here and in `connect_network`; the functions
    // underneath use whichever store `ConnectStates` brings.
    co_return co_await autoconnect_servers(
        ConnectStates{states.profile, states.sessions, runtime, system_credential_store()},
        states.launched);
}

}  // namespace vorn
