// Strict transport security policies that servers announced (the IRCv3 "sts"
// capability), remembered per host in the settings document `sts`.
//
// While a host's policy lasts, every connection to it is made over TLS on the
// announced port, even when the user chose a plain one. Hosts are stored with
// their ASCII letters lower-cased; the document maps each host, in ascending
// byte order, to {"port", "expires_at"}.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

inline constexpr std::string_view kStsPoliciesUnreadable =
    "The saved secure-connection policies are unreadable.";

struct StsPolicy {
    std::uint16_t port = 0;       // the TLS port announced
    std::int64_t expires_at = 0;  // milliseconds since 1970

    bool operator==(const StsPolicy&) const = default;
};

using StsMap = std::map<std::string, StsPolicy>;

// Both fields are required, as an object or as the array [port, expires_at].
json::ReadStatus read_sts_policy(const json::Value& value, json::Reader& reader, StsPolicy& out);
void write_sts_policy(json::Writer& writer, const StsPolicy& policy);

inline json::ReadStatus read_json(const json::Value& value, json::Reader& reader, StsPolicy& out) {
    return read_sts_policy(value, reader, out);
}
inline void write_json(json::Writer& writer, const StsPolicy& policy) {
    write_sts_policy(writer, policy);
}

// No row gives the empty map.
Result<StsMap, ProfileError> load_sts_map(ProfileStore& store);
Result<void, ProfileError> save_sts_map(ProfileStore& store, const StsMap& map);

// The port of the host's policy while `now_ms` is before its end, else none.
// Expired entries are left in place.
Result<std::optional<std::uint16_t>, ProfileError> lookup_sts_policy(ProfileStore& store,
                                                                     std::string_view host,
                                                                     std::int64_t now_ms);

// Drops every expired policy, then renews the host's policy for
// `duration_seconds` from `now_ms` (0 withdraws it), and saves the map.
Result<void, ProfileError> record_sts_policy(ProfileStore& store, std::string_view host,
                                             std::uint16_t port, std::uint64_t duration_seconds,
                                             std::int64_t now_ms);

// A wall-clock time in milliseconds since 1970 as the policies count it:
// saturating at the largest signed 64-bit value, and 0 before 1970.
std::int64_t sts_time_ms(std::chrono::system_clock::time_point time);

}  // namespace vorn
