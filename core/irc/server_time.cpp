// Calendar arithmetic after Howard Hinnant's days_from_civil and
// civil_from_days: exact on the whole signed 64-bit range, so any time a
// server or the clock gives can be written, and every four-digit year reads
// back to the time it was written from.
#include "core/irc/server_time.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <limits>

namespace vorn {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// The year is signed and 64 bits wide because format_server_time may need years far outside four
// digits, negative ones included.
struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
};

// Century years are leap only when divisible by 400: 2000 is, 1900 is not. Year 0 counts as a leap
// year.
bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` indexes the table, so it must already be 1 to 12.
unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(CivilDate date) {
    // Years are counted from March, which puts the leap day at the very end. January and February
    // belong to the year before: 2024-01-01 becomes year 2023 with month index 10.
    const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
    // Division truncates toward zero, so negative years are moved down first to round toward the
    // earlier era. January of year 0 counts as year -1, which gives era -1 and year 399 within it.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_index = date.month > 2 ? date.month - 3 : date.month + 9;
    // (153 * m + 2) / 5 is the number of days before month m when counting from March: 0, 31, 61,
    // 92 and so on. For January, m is 10 and the result 306.
    const std::int64_t day_of_year = (153 * month_index + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 2024-01-01: 5 * 146097 + 8706 - 719468 = 19723.
    return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil, with the same eras and March-based years; a change to one must
// be matched in the other.
CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t day_of_era = shifted - era * 146097;
    // Taking out the leap days first makes the division by 365 exact. On an era's last day,
    // 146096, the sum is 146096 - 100 + 4 - 1 = 145999, which gives year 399; a plain division
    // would give 400.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Day 306 of the March-based year gives (1530 + 2) / 153 = 10, so day 1 and month 10 - 9 = 1.
    // January and February then add one to the year.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// True for an empty text, so callers must check the length themselves.
bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A field of ASCII digits of exactly `width` characters.
std::optional<unsigned> read_field(std::string_view text, std::size_t width) {
    if (text.size() != width || !all_digits(text)) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Splits `text` at every `separator` into exactly three fields.
std::optional<std::array<std::string_view, 3>> split_three(std::string_view text, char separator) {
    std::array<std::string_view, 3> fields;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        fields[i] = text.substr(0, at);
        text.remove_prefix(at + 1);
    }
    // After two cuts a further separator means too many fields, as in "2024-01-01-01". Empty
    // fields pass here and are refused later by read_field's width.
    if (text.find(separator) != std::string_view::npos) {
        return std::nullopt;
    }
    fields[2] = text;
    return fields;
}

// Digits only, and below 2^63 as a whole decimal number.
bool is_valid_fraction(std::string_view fraction) {
    if (fraction.empty() || !all_digits(fraction)) {
        return false;
    }
    std::uint64_t value = 0;
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const char c : fraction) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value can't pass the limit. For 2^63 the last step has
        // 922337203685477580 against (2^63 - 1 - 8) / 10 = 922337203685477579 and fails. Leading
        // zeros add nothing, so the number of digits is not limited.
        if (value > (kLimit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

// Missing digits count as 0: "5" gives 500, and the empty text of a time without a fraction gives
// 0.
unsigned fraction_millis(std::string_view fraction) {
    unsigned millis = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        millis = millis * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0);
    }
    return millis;
}

// Appends `value` zero-padded to `width` characters, the sign included.
void append_padded(std::string& out, std::int64_t value, int width) {
    std::array<char, 24> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec;  // 24 characters hold every 64-bit value
    const char* begin = digits.data();
    int length = static_cast<int>(end - begin);
    // The sign takes one place of the width, so -1 at width 4 becomes "-001". The width is only a
    // minimum; longer numbers are written in full.
    if (*begin == '-') {
        out.push_back('-');
        ++begin;
        --width;
        --length;
    }
    for (; length < width; ++length) {
        out.push_back('0');
    }
    out.append(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

std::int64_t now_millis() {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since_epoch.count() < 0 ? 0 : static_cast<std::int64_t>(since_epoch.count());
}

std::optional<std::int64_t> parse_server_time(std::string_view text) {
    if (text.empty() || text.back() != 'Z') {
        return std::nullopt;
    }
    text.remove_suffix(1);
    const auto t = text.find('T');
    if (t == std::string_view::npos) {
        return std::nullopt;
    }
    auto clock = text.substr(t + 1);
    std::string_view fraction;
    // Cuts at the first dot, so a second one lands in the fraction and fails the digit check. An
    // empty fraction is accepted only when there was no dot at all.
    if (const auto dot = clock.find('.'); dot != std::string_view::npos) {
        fraction = clock.substr(dot + 1);
        clock = clock.substr(0, dot);
        if (!is_valid_fraction(fraction)) {
            return std::nullopt;
        }
    }
    const auto date_fields = split_three(text.substr(0, t), '-');
    const auto clock_fields = split_three(clock, ':');
    if (!date_fields || !clock_fields) {
        return std::nullopt;
    }
    const auto year = read_field((*date_fields)[0], 4);
    const auto month = read_field((*date_fields)[1], 2);
    const auto day = read_field((*date_fields)[2], 2);
    const auto hour = read_field((*clock_fields)[0], 2);
    const auto minute = read_field((*clock_fields)[1], 2);
    const auto second = read_field((*clock_fields)[2], 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    // The month's range must be tested before days_in_month is called, since it indexes with it. A
    // second of 60 is accepted in any minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil({*year, *month, *day});
    // A second of 60 needs no special case, as the sum carries it into the next minute. Before
    // 1970 the fraction still counts forward: 1969-12-31T23:59:59.999 is -1 * 1000 + 999 = -1.
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second;
    return seconds * 1000 + fraction_millis(fraction);
}

std::string format_server_time(std::int64_t millis) {
    std::int64_t days = millis / kMillisPerDay;
    std::int64_t of_day = millis % kMillisPerDay;
    // The remainder takes the sign of `millis`, so times before 1970 borrow a day: -1 gives day -1
    // and 86399999 within it. Correcting after the division also avoids overflow at the smallest
    // 64-bit value.
    if (of_day < 0) {
        --days;
        of_day += kMillisPerDay;
    }
    const CivilDate date = civil_from_days(days);
    std::string text;
    text.reserve(24);
    append_padded(text, date.year, 4);
    text.push_back('-');
    append_padded(text, date.month, 2);
    text.push_back('-');
    append_padded(text, date.day, 2);
    text.push_back('T');
    // `of_day` is now 0 to 86399999, so the hour is at most 23 and needs no remainder.
    append_padded(text, of_day / 3'600'000, 2);
    text.push_back(':');
    append_padded(text, of_day / 60'000 % 60, 2);
    text.push_back(':');
    append_padded(text, of_day / 1000 % 60, 2);
    text.push_back('.');
    append_padded(text, of_day % 1000, 3);
    text.push_back('Z');
    return text;
}

}  // namespace vorn
