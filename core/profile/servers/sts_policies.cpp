// Recording and looking up STS policies.
//
// Expiry times saturate rather than overflow: a server may announce any
// 64-bit duration, and a policy that ends "never" must still compare later
// than every real time.
#include "core/profile/servers/sts_policies.hpp"

#include <limits>

#include "core/base/ascii.hpp"
#include "core/json/record.hpp"
#include "core/profile/settings/settings_table.hpp"

namespace vorn {
namespace {

constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

// One table serves both reading and writing, so the two cannot drift apart. The quoted names are
// part of the stored format.
constexpr std::array kStsPolicyFields{
    json::field<&StsPolicy::port>("port", json::Presence::Required),
    json::field<&StsPolicy::expires_at>("expires_at", json::Presence::Required),
};

// now + seconds × 1000, saturating at the largest signed 64-bit value.
std::int64_t expiry(std::int64_t now_ms, std::uint64_t duration_seconds) {
    // The limit is 9223372036854775 seconds; times 1000 that is 9223372036854775000, which still
    // fits, so neither the product nor the cast below can overflow.
    constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(kMaxTime) / 1000;
    if (duration_seconds > kMaxSeconds) {
        return kMaxTime;
    }
    const auto duration_ms = static_cast<std::int64_t>(duration_seconds * 1000);
    // The now_ms > 0 test comes first because subtracting a negative time from kMaxTime would
    // itself overflow; with now_ms at or below zero the sum cannot pass the maximum. For now_ms
    // 1000 and 60 seconds the result is 61000.
    if (now_ms > 0 && duration_ms > kMaxTime - now_ms) {
        return kMaxTime;
    }
    return now_ms + duration_ms;
}

}  // namespace

json::ReadStatus read_sts_policy(const json::Value& value, json::Reader& reader, StsPolicy& out) {
    return json::read_record(value, reader, out, kStsPolicyFields);
}

void write_sts_policy(json::Writer& writer, const StsPolicy& policy) {
    json::write_record(writer, policy, kStsPolicyFields);
}

Result<StsMap, ProfileError> load_sts_map(ProfileStore& store) {
    return load_setting_document<StsMap>(store, kStsPoliciesKey, kStsPoliciesUnreadable);
}

Result<void, ProfileError> save_sts_map(ProfileStore& store, const StsMap& map) {
    return save_setting_document(store, kStsPoliciesKey, map);
}

// Yields the port only while the policy runs: one expiring at 61000 is found at 60999 and gone at
// 61000. An expired entry is merely ignored here and stays stored until the next recording.
Result<std::optional<std::uint16_t>, ProfileError> lookup_sts_policy(ProfileStore& store,
                                                                     std::string_view host,
                                                                     std::int64_t now_ms) {
    auto map = load_sts_map(store);
    if (!map) {
        return fail(std::move(map).error());
    }
    const auto found = map->find(ascii::to_lower(host));
    if (found == map->end() || now_ms >= found->second.expires_at) {
        return std::optional<std::uint16_t>();
    }
    return std::optional<std::uint16_t>(found->second.port);
}

Result<void, ProfileError> record_sts_policy(ProfileStore& store, std::string_view host,
                                             std::uint16_t port, std::uint64_t duration_seconds,
                                             std::int64_t now_ms) {
    auto map = load_sts_map(store);
    if (!map) {
        return fail(std::move(map).error());
    }
    // Uses the same boundary as the lookup, so an entry is dropped exactly when it would no longer
    // be found.
    std::erase_if(*map, [&](const auto& entry) { return entry.second.expires_at <= now_ms; });
    const std::string key = ascii::to_lower(host);
    // A duration of zero withdraws the host's policy, and the port is then ignored. The key is
    // lower-cased as in the lookup, so Example.org and example.org share one entry.
    if (duration_seconds > 0) {
        map->insert_or_assign(key, StsPolicy{port, expiry(now_ms, duration_seconds)});
    } else {
        map->erase(key);
    }
    return save_sts_map(store, *map);
}

std::int64_t sts_time_ms(std::chrono::system_clock::time_point time) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto since_epoch = time.time_since_epoch();
    // Times before 1970 become 0, so callers never get a negative now_ms from here.
    if (since_epoch.count() < 0) {
        return 0;
    }
    // system_clock counts nanoseconds on Linux, so milliseconds always fit.
    return duration_cast<milliseconds>(since_epoch).count();
}

}  // namespace vorn
