/*
 * Supplies the checks that tasks make before they touch a store: one tests the service name, the
 * other returns a held database guard only when its profile is open.
 */
#include "app/shell/tasks/secret_task_context.hpp"

#include <utility>

namespace vorn {

bool usable_service_name(std::string_view service) {
    return !service.empty() && service.find('\0') == std::string_view::npos;
}

Result<ProfileDatabase::Guard, Error> lock_open_profile(ProfileDatabase& database) {
    auto guard = database.try_lock();
    if (!guard) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    if (!guard.value()->has_value()) {
        return fail(Error{std::string(kProfileNeedsUpgrade)});
    }
    return std::move(guard).value();
}

}  // namespace vorn
