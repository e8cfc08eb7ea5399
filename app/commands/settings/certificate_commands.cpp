/*
 * Reads a file of root certificates, stores or clears a server's client certificate paths, and
 * adds a certificate fingerprint to a server's details. Files are read on the blocking executor
 * while the coroutine waits; profile changes go through `run_store_operation`. Saving a client
 * certificate goes through its checks in order, from the server's existence over the form of the
 * paths to the files themselves, and writes only when all have passed.
 */
#include "app/commands/settings/certificate_commands.hpp"

#include <algorithm>
#include <utility>

#include "app/commands/connect/connect_flow.hpp"
#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/profile_access.hpp"
#include "app/shell/tasks/certificate_tasks.hpp"
#include "core/journal/task_answer.hpp"
#include "core/net/settings/trusted_roots_file.hpp"
#include "core/profile/servers/client_certificate_paths.hpp"
#include "core/profile/servers/connection_target.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
namespace {

// Empty text counts as blank too, since `all_of` is true for an empty range.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

}  // namespace

asio::awaitable<Result<std::vector<TrustedRoot>>> load_trusted_roots(std::string path,
                                                                     Runtime& runtime) {
    auto task = [path = std::move(path)] { return blocking_load_trusted_roots(path); };
    auto read = co_await answer_of(runtime.blocking_executor(), std::move(task));
    // There are two layers of failure: first no answer from the task, then an answer that carries
    // the error of reading the file.
    if (!read) {
        co_return fail(sentence_error(kCertificateFileUnreadable));
    }
    if (!*read) {
        co_return fail(sentence_error(describe(read->error())));
    }
    co_return trusted_roots_from_certificates(read->value());
}

asio::awaitable<Result<void>> save_client_certificate(std::int64_t id, std::string cert_path,
                                                      std::optional<std::string> key_path,
                                                      const Profile& profile, Runtime& runtime) {
    // A blank key path means that no separate key is given. Other paths are not trimmed, so "
    // /key.pem" is kept and then refused below for its leading space.
    if (key_path && blank(*key_path)) {
        key_path.reset();
    }
    if (auto server = find_server(profile, id); !server) {
        co_return fail(std::move(server).error());
    }
    // "/home/me.pem" passes, while "me.pem" and an empty path do not. A missing key path is
    // accepted.
    const auto absolute = [](const std::string& path) { return path.starts_with('/'); };
    if (!absolute(cert_path) || (key_path && !absolute(*key_path))) {
        co_return fail(sentence_error(kInvalidCertificatePaths));
    }
    // The paths are copied, not moved, because the store operation after the wait needs them
    // again.
    auto task = [cert_path, key_path] {
        return blocking_save_client_certificate(cert_path, key_path);
    };
    auto checked = co_await answer_of(runtime.blocking_executor(), std::move(task));
    if (!checked) {
        co_return fail(sentence_error(kClientCertificateUnreadable));
    }
    if (!*checked) {
        co_return fail(sentence_error(describe(checked->error())));
    }
    // The view borrows from `key_path`, which lives in the coroutine until the store operation has
    // returned; without a key it stays unset.
    std::optional<std::string_view> key;
    if (key_path) {
        key = *key_path;
    }
    co_return run_store_operation(profile, [&](ProfileStore& store) {
        return set_client_certificate_paths(store, id, cert_path, key);
    });
}

// No file is read here, so this is a plain call that needs no runtime.
Result<void> clear_client_certificate(std::int64_t id, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return clear_client_certificate_paths(store, id); });
}

Result<void> trust_certificate(std::int64_t id, const std::string& fingerprint,
                               const Profile& profile) {
    // One hold of the lock for the read and the write, so nothing changes
    // the details in between.
    return run_store_operation(profile, [&](ProfileStore& store) -> Result<void, ProfileError> {
        auto servers = select_live_servers(store);
        if (!servers) {
            return fail(std::move(servers).error());
        }
        auto target = resolve_connection_target(*servers, id);
        if (!target) {
            return fail(ProfileError::invalid(std::string(kServerGone)));
        }
        // The fingerprint is appended to a copy of the present details, so those stored earlier
        // are kept when the whole record is written back.
        ServerDetails details = target->server.details;
        details.trusted_certificates.push_back(fingerprint);
        // The id to write comes from the resolved target, so do not assume that it equals the `id`
        // passed in.
        return save_server_details(store, target->server_id, details);
    });
}

}  // namespace vorn
