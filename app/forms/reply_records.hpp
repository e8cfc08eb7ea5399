// The reply records that only the interface sees: what commands answer when
// no record of the profile or the core says it already.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/irc/general_settings.hpp"

namespace vorn {

// One server of a launch's autoconnect run.
struct AutoconnectOutcome {
    std::int64_t id = 0;
    std::optional<std::string> error;  // none: the server was started

    bool operator==(const AutoconnectOutcome&) const = default;
};

// What a sent message became: the row that holds the copy stored here (none
// when nothing was stored), whether storing it failed, the nickname it went
// out under, and whether the server will echo it back as an event instead.
struct SentMessage {
    std::optional<std::int64_t> stored_id;
    bool storage_failed = false;
    std::string sender;
    bool echo_expected = false;

    bool operator==(const SentMessage&) const = default;
};

struct ServerRemoved {
    bool credentials_deleted = false;  // every saved secret of the server is gone

    bool operator==(const ServerRemoved&) const = default;
};

// Which secrets are saved for a server; never the secrets themselves.
struct SavedSignIn {
    bool sasl = false;
    bool server_password = false;
    bool client_certificate = false;

    bool operator==(const SavedSignIn&) const = default;
};

struct GeneralSettingsReply {
    GeneralSettings settings;          // the settings in force
    std::optional<std::string> error;  // why the saved ones could not be read
    bool tray_missing = false;
    bool updates_supported = false;

    bool operator==(const GeneralSettingsReply&) const = default;
};

struct AboutInfo {
    std::string version;
    std::string platform;
    std::string arch;

    bool operator==(const AboutInfo&) const = default;
};

}  // namespace vorn
