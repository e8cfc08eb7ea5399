// The texts of ProfileError: fixed sentences for the user, the payload only in
// the debug form.
#include "core/profile/database/profile_error.hpp"

#include <system_error>
#include <utility>

namespace vorn {
namespace {

// Builds profile errors and turns them into two texts. The factories fill the fields their kind
// uses and leave the others at zero or empty; display_text() and debug_text() then pick the fields
// by kind. Database, Io and Backup errors show the user a fixed sentence, so their stored message
// appears in the debug text alone.
constexpr std::string_view kDatabaseText = "Could not access the local database";
constexpr std::string_view kBackupText = "Could not safely back up or restore the local database.";

std::string_view kind_name(ProfileError::Kind kind) {
    switch (kind) {
        case ProfileError::Kind::Database:
            return "Database";
        case ProfileError::Kind::Invalid:
            return "Invalid";
        case ProfileError::Kind::UnsupportedSchema:
            return "UnsupportedSchema";
        case ProfileError::Kind::UpgradeRequired:
            return "UpgradeRequired";
        case ProfileError::Kind::Io:
            return "Io";
        case ProfileError::Kind::Backup:
            return "Backup";
    }
    // Reached only by a value outside the enumeration; the switch has no default label.
    return "Database";
}

}  // namespace

ProfileError ProfileError::database(int code, std::string message) {
    return {Kind::Database, code, 0, std::move(message)};
}

ProfileError ProfileError::invalid(std::string sentence) {
    return {Kind::Invalid, 0, 0, std::move(sentence)};
}

ProfileError ProfileError::unsupported_schema(std::int64_t version) {
    return {Kind::UnsupportedSchema, 0, version, {}};
}

ProfileError ProfileError::upgrade_required(std::int64_t version) {
    return {Kind::UpgradeRequired, 0, version, {}};
}

// The call's name comes first: io(2, "open") stores "open: No such file or directory", and
// debug_text() gives "Io(2: open: No such file or directory)".
ProfileError ProfileError::io(int error_number, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += std::error_code(error_number, std::generic_category()).message();
    return {Kind::Io, error_number, 0, std::move(message)};
}

ProfileError ProfileError::backup(std::string context) {
    return {Kind::Backup, 0, 0, std::move(context)};
}

std::string ProfileError::display_text() const {
    switch (kind) {
        case Kind::Database:
            return std::string(kDatabaseText);
        case Kind::Invalid:
            // The one kind whose message reaches the user unchanged, so invalid() needs a sentence
            // fit for display.
            return message;
        case Kind::UnsupportedSchema:
            return "Unsupported database schema " + std::to_string(version);
        case Kind::UpgradeRequired:
            return "Database schema " + std::to_string(version) + " needs an upgrade.";
        case Kind::Io:
        case Kind::Backup:
            return std::string(kBackupText);
    }
    return std::string(kDatabaseText);
}

std::string ProfileError::debug_text() const {
    std::string text(kind_name(kind));
    text += '(';
    // Code and message, quoted message or bare version: these follow what the factories fill in
    // for each kind.
    switch (kind) {
        case Kind::Database:
        case Kind::Io:
            text += std::to_string(code) + ": " + message;
            break;
        case Kind::Invalid:
        case Kind::Backup:
            text += '"' + message + '"';
            break;
        case Kind::UnsupportedSchema:
        case Kind::UpgradeRequired:
            text += std::to_string(version);
            break;
    }
    text += ')';
    return text;
}

}  // namespace vorn
