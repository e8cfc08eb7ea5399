/*
 * Picks the proxy for one connection: settings passed in as `own` are returned with the server's
 * id without touching the database, and otherwise the global ones are loaded and returned without
 * an id.
 */
#include "app/commands/connect/effective_proxy.hpp"

#include <utility>

#include "app/commands/profile_access.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "core/profile/settings/proxy_document.hpp"

namespace vorn {

Result<EffectiveProxy> effective_proxy(std::int64_t server_id,
                                       const std::optional<ProxySettings>& own,
                                       ProfileDatabase& database) {
    if (own) {
        return EffectiveProxy{server_id, *own};
    }
    // Held until the function returns, so the load below runs under the lock.
    auto guard = lock_open_profile(database);
    if (!guard) {
        return fail(std::move(guard).error());
    }
    auto global = load_proxy_settings(**guard.value());
    if (!global) {
        return fail(store_error_text(global.error()));
    }
    return EffectiveProxy{std::nullopt, std::move(global).value()};
}

}  // namespace vorn
