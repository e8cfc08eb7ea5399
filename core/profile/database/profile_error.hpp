// ProfileError: the one error type of every profile store operation.
//
// Callers branch on `kind`; the user only ever sees `display_text()`, which
// hides SQLite's and the operating system's wording behind fixed sentences.
// The payload (SQLite or errno code and message, the schema version, the
// backup context) survives for `debug_text()`, which logs and tests use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

struct ProfileError {
    enum class Kind { Database, Invalid, UnsupportedSchema, UpgradeRequired, Io, Backup };

    Kind kind = Kind::Database;
    // Database: SQLite's extended result code; Io: errno.
    int code = 0;
    // UnsupportedSchema and UpgradeRequired: the schema version found.
    std::int64_t version = 0;
    // Database: SQLite's message; Invalid: the user sentence; Io: the failed
    // call; Backup: its fixed context ("clock", "path", ...).
    std::string message;

    static ProfileError database(int code, std::string message);
    static ProfileError invalid(std::string sentence);
    static ProfileError unsupported_schema(std::int64_t version);
    static ProfileError upgrade_required(std::int64_t version);
    // `what` names the failed call ("open", "fsync", ...); errno's text is added.
    static ProfileError io(int error_number, std::string_view what);
    static ProfileError backup(std::string context);

    // The sentence shown to the user.
    std::string display_text() const;
    // The kind followed by its payload in parentheses, e.g. `Backup("clock")`.
    std::string debug_text() const;

    friend bool operator==(const ProfileError&, const ProfileError&) = default;
};

// Refuses the user's input with its sentence.
inline Failure<ProfileError> refuse_input(std::string_view sentence) {
    return fail(ProfileError::invalid(std::string(sentence)));
}

// The fixed contexts of ProfileError::Kind::Backup.
inline constexpr std::string_view kBackupContextClock = "clock";
inline constexpr std::string_view kBackupContextPath = "path";
inline constexpr std::string_view kBackupContextIntegrity = "integrity or schema mismatch";
inline constexpr std::string_view kBackupContextForeignKey = "foreign key mismatch";
inline constexpr std::string_view kBackupContextBusy = "source busy";

}  // namespace vorn
