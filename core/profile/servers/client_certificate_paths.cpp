// Recording and clearing certificate paths. The path check runs before the
// server is looked up, so a bad path is reported even for a stale id.
#include "core/profile/servers/client_certificate_paths.hpp"

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
// Checks certificate paths and stores them in, or clears them from, a server's row. Recording
// validates the text first, then looks up the server and writes inside one transaction; clearing
// is a single UPDATE whose row count tells whether the server was there. The path check looks only
// at the text and never touches the file system: malformed UTF-8 and control characters are
// refused, and the length limit counts bytes.
bool is_certificate_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxCertificatePathBytes || path.front() != '/') {
        return false;
    }
    std::size_t offset = 0;
    while (offset < path.size()) {
        // next_code_point() moves offset forward; nothing else in the loop does.
        const auto cp = utf8::next_code_point(path, offset);
        if (!cp || is_control_character(*cp)) {
            return false;
        }
    }
    return true;
}

Result<void, ProfileError> set_client_certificate_paths(ProfileStore& store, std::int64_t server_id,
                                                        std::string_view certificate_path,
                                                        std::optional<std::string_view> key_path) {
    if (!is_certificate_path(certificate_path) || (key_path && !is_certificate_path(*key_path))) {
        return refuse_input(kInvalidCertificatePaths);
    }
    // The TLS check and the write are one unit: the server cannot turn plain
    // between them.
    auto transaction = store.begin(TransactionKind::Immediate);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto tls = sql::query_integer(
        store, "SELECT tls FROM servers WHERE id=?1 AND removed=0 AND parent_id IS NULL",
        server_id);
    if (!tls) {
        return fail(std::move(tls).error());
    }
    // The lookup has three outcomes to keep apart: a failed query, no matching row (unknown,
    // archived or a network), and a tls value, where 0 means a plain connection.
    if (!*tls) {
        return refuse_input(kServerNotFound);
    }
    if (**tls == 0) {
        return refuse_input(kCertificateNeedsTls);
    }
    // The key column is written even when no key path is given, so a key from an earlier
    // certificate does not stay behind.
    std::optional<std::string> key;
    if (key_path) {
        key.emplace(*key_path);
    }
    // Matching on the id alone is enough, as the lookup in this transaction already required a
    // live top-level server.
    if (auto updated = sql::execute_bound(
            store, "UPDATE servers SET client_cert_path=?1, client_key_path=?2 WHERE id=?3",
            certificate_path, key, server_id);
        !updated) {
        return updated;
    }
    return transaction->commit();
}

Result<void, ProfileError> clear_client_certificate_paths(ProfileStore& store,
                                                          std::int64_t server_id) {
    auto updated = sql::execute_bound(store,
                                      "UPDATE servers SET client_cert_path=NULL, "
                                      "client_key_path=NULL WHERE id=?1 AND removed=0",
                                      server_id);
    if (!updated) {
        return updated;
    }
    // SQLite counts matched rows even if their values stay the same, so clearing twice succeeds
    // and 0 means no live row has this id. The count must be read before another statement changes
    // it.
    if (store.changes() == 0) {
        return refuse_input(kServerNotFound);
    }
    return {};
}

}  // namespace vorn
