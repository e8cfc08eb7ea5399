// The user's general switches: which system lines the journal writes, which
// CTCP requests are answered, tray, notifications, typing and update checks.
//
// The record is read by the journal, the IRC session and the desktop shell on
// every decision, so it stays a plain value that is cheap to copy out of the
// settings holder. The key table keeps the stored document's keys and the
// record's fields in one order, so the reader and the writer cannot drift.
#pragma once

#include <array>
#include <string_view>

namespace vorn {

struct GeneralSettings {
    bool show_join = true;
    bool show_part = true;
    bool show_quit = true;
    bool show_kick = true;
    bool show_nick_change = true;
    bool reply_version = true;
    bool reply_time = true;
    bool reply_ping = true;
    bool reply_source = true;
    bool keep_running = false;
    bool notify_direct = true;
    bool notify_mentions = true;
    bool notify_channel = false;
    bool notify_content = false;
    bool notify_sound = false;
    bool send_typing = false;
    bool check_updates = false;

    bool operator==(const GeneralSettings&) const = default;
};

// One switch as the stored document names it.
struct GeneralSettingsKey {
    std::string_view key;
    bool GeneralSettings::*member;
};

// Every switch, in the record's field order, which is also the order of the
// document's keys and of its array form.
inline constexpr std::array<GeneralSettingsKey, 17> kGeneralSettingsKeys{{
    {"showJoin", &GeneralSettings::show_join},
    {"showPart", &GeneralSettings::show_part},
    {"showQuit", &GeneralSettings::show_quit},
    {"showKick", &GeneralSettings::show_kick},
    {"showNickChange", &GeneralSettings::show_nick_change},
    {"replyVersion", &GeneralSettings::reply_version},
    {"replyTime", &GeneralSettings::reply_time},
    {"replyPing", &GeneralSettings::reply_ping},
    {"replySource", &GeneralSettings::reply_source},
    {"keepRunning", &GeneralSettings::keep_running},
    {"notifyDirect", &GeneralSettings::notify_direct},
    {"notifyMentions", &GeneralSettings::notify_mentions},
    {"notifyChannel", &GeneralSettings::notify_channel},
    {"notifyContent", &GeneralSettings::notify_content},
    {"notifySound", &GeneralSettings::notify_sound},
    {"sendTyping", &GeneralSettings::send_typing},
    {"checkUpdates", &GeneralSettings::check_updates},
}};

// A switch added to the record without a key would be silently never stored.
static_assert(sizeof(GeneralSettings) == kGeneralSettingsKeys.size() * sizeof(bool));

}  // namespace vorn
