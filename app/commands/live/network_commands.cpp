/*
 * Turns a request to add, change or delete a bouncer network into one line and passes it to the
 * bouncer's session. Each command runs its checks in a fixed order and returns the first failure,
 * so nothing is sent unless all of them pass. Adding takes the bouncer's own id, while changing
 * and deleting resolve a saved network to its parent and netid first. The session must be found
 * before an add or change line is built, because the line depends on that session's transport.
 */
#include "app/commands/live/network_commands.hpp"

#include <utility>

#include "app/commands/profile_access.hpp"
#include "app/commands/session_access.hpp"
#include "core/irc/bouncer_commands.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/session/requests/request_senders.hpp"

namespace vorn {
namespace {

BouncerTransport transport_of(const SessionHandle& session) {
    return session.tls ? BouncerTransport::Tls : BouncerTransport::Plain;
}

// The view points into the caller's buffer, so that optional must outlive it. The commands keep
// theirs in a local until the line is built. No password stays distinct from an empty one.
std::optional<std::string_view> view_of(const std::optional<SecretBuffer>& password) {
    if (!password) {
        return std::nullopt;
    }
    return password->view();
}

// The session wipes the line once written, or refused.
asio::awaitable<Result<void>> send_to_bouncer(SessionHandle& session, const SecretBuffer& line) {
    std::string text;
    text.reserve(line.size());
    text.append(line.view());
    // The text is moved on, so the session owns the string it has to wipe.
    auto sent = co_await send_bouncer_line(session, std::move(text));
    if (!sent) {
        co_return fail(Error{std::move(sent).error()});
    }
    co_return Result<void>{};
}

}  // namespace

Result<BouncerNetworkRef> bouncer_network(const Profile& profile, std::int64_t id) {
    auto server = find_server(profile, id);
    if (!server) {
        return fail(std::move(server).error());
    }
    // The parent id picks the session to write to and the netid names the network in the line. A
    // server lacking either stops here, so callers use both fields unchecked.
    if (!server->parent_id || !server->netid) {
        return fail(Error{std::string(kNotABouncerNetwork)});
    }
    return BouncerNetworkRef{*server->parent_id, std::move(*server->netid)};
}

// There are three outcomes: an error, success holding nothing, and success holding the password.
// Callers must test the outer result before they look at the inner optional.
Result<std::optional<SecretBuffer>> network_password(std::optional<PasswordInput> password) {
    if (!password) {
        return std::optional<SecretBuffer>();
    }
    auto checked = validate_server_password(std::move(password->password));
    if (!checked) {
        return fail(store_error_text(checked.error()));
    }
    return std::optional<SecretBuffer>(std::move(checked).value());
}

asio::awaitable<Result<void>> add_network(std::int64_t id, NetworkSettings settings,
                                          std::optional<PasswordInput> password,
                                          Sessions& sessions) {
    // The password is checked before the session is looked up, so a refused password is reported
    // even when the bouncer is not running.
    auto checked_password = network_password(std::move(password));
    if (!checked_password) {
        co_return fail(std::move(checked_password).error());
    }
    auto session = session_handle(sessions, id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    auto line = add_network_line(settings, view_of(*checked_password), transport_of(*session));
    if (!line) {
        co_return fail(std::move(line).error());
    }
    co_return co_await send_to_bouncer(*session, *line);
}

asio::awaitable<Result<void>> change_network(std::int64_t id, NetworkSettings settings,
                                             std::optional<PasswordInput> password,
                                             const Profile& profile, Sessions& sessions) {
    auto checked_password = network_password(std::move(password));
    if (!checked_password) {
        co_return fail(std::move(checked_password).error());
    }
    auto network = bouncer_network(profile, id);
    if (!network) {
        co_return fail(std::move(network).error());
    }
    // The session is the parent's, not the network's: for network 7 with parent 3, session 3
    // writes the line, and the netid tells the bouncer which network is meant.
    auto session = session_handle(sessions, network->parent_id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    auto line = change_network_line(network->netid, settings, view_of(*checked_password),
                                    transport_of(*session));
    if (!line) {
        co_return fail(std::move(line).error());
    }
    co_return co_await send_to_bouncer(*session, *line);
}

asio::awaitable<Result<void>> delete_network(std::int64_t id, bool confirmed,
                                             const Profile& profile, Sessions& sessions) {
    // This comes before any lookup, so an unconfirmed call gets the same answer for a known and an
    // unknown id.
    if (!confirmed) {
        co_return fail(Error{std::string(kConfirmNetworkDeletion)});
    }
    auto network = bouncer_network(profile, id);
    if (!network) {
        co_return fail(std::move(network).error());
    }
    auto session = session_handle(sessions, network->parent_id);
    if (!session) {
        co_return fail(std::move(session).error());
    }
    auto line = delete_network_line(network->netid);
    if (!line) {
        co_return fail(std::move(line).error());
    }
    co_return co_await send_to_bouncer(*session, *line);
}

}  // namespace vorn
