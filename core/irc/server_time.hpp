// IRCv3 server-time: the "time" message tag and the "timestamp=" parameters
// of read markers and history requests.
//
// Times are signed milliseconds since 1970 in UTC on the proleptic Gregorian
// calendar without leap seconds; the text form is
// YYYY-MM-DDThh:mm:ss[.fraction]Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The system clock in milliseconds since 1970; a clock set before 1970
// reads as 0.
std::int64_t now_millis();

// Reads the text form to the millisecond: further fraction digits are cut,
// never rounded, and a second of 60 counts as the next minute's first. None
// for any other shape or for a date and time that does not exist.
std::optional<std::int64_t> parse_server_time(std::string_view text);

// Writes YYYY-MM-DDThh:mm:ss.mmmZ with exactly three fraction digits. Every
// time has a text; those of years 0000 to 9999 read back to the same time.
std::string format_server_time(std::int64_t millis);

}  // namespace vorn
