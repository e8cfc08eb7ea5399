// One session attempt of a supervised connection, made the same way for the
// first attempt and for every reconnect: apply a saved strict-transport
// policy of the host, start the session, and give it the server's ignore
// list. The profile database lock is taken twice, each time alone, and never
// held while the session starts.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/attempt/session_start.hpp"
#include "core/session/supervision/connection_params.hpp"

namespace vorn {

inline constexpr std::string_view kLocalProfileUnavailable = "The local profile is unavailable.";

// A copy of the SASL choice for one more attempt.
SaslChoice clone_sasl(const SaslChoice& sasl);

// Reads the profile: run it where blocking is allowed. The session runs on
// `strand`.
Result<StartedSession, std::string> start_connection_attempt(Runtime& runtime, Strand strand,
                                                             const ConnectionParams& params);

}  // namespace vorn
