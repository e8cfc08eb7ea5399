// SettingsHolder: the process's one copy of the general settings in force.
//
// The desktop shell creates it with the defaults and every connection, session
// and journal holds the same handle, so a change is seen at the next use
// everywhere. Users take a fresh snapshot whenever they need a switch and keep
// it for that one use only. Readers never block one another; a writer
// excludes them only for the copy. A holder whose lock was left by a failure
// is fatal ("settings lock poisoned").
#pragma once

#include <memory>
#include <shared_mutex>

#include "core/base/poisoning_lock.hpp"
#include "core/irc/general_settings.hpp"

namespace vorn {

class SettingsHolder {
public:
    explicit SettingsHolder(const GeneralSettings& settings = {})
        : m_settings(kSettingsLockPoisoned, settings) {}

    SettingsHolder(const SettingsHolder&) = delete;
    SettingsHolder& operator=(const SettingsHolder&) = delete;

    GeneralSettings snapshot() const { return *m_settings.lock_shared(); }
    void replace(const GeneralSettings& settings) { *m_settings.lock() = settings; }

private:
    mutable PoisoningLock<GeneralSettings, std::shared_mutex> m_settings;
};

// The holder is shared by reference counting.
using SettingsHandle = std::shared_ptr<SettingsHolder>;

inline SettingsHandle make_settings_holder(const GeneralSettings& settings = {}) {
    return std::make_shared<SettingsHolder>(settings);
}

// A copy of the settings in force, under the read lock.
inline GeneralSettings settings_snapshot(const SettingsHolder& holder) {
    return holder.snapshot();
}

// Replaces the whole value, under the write lock.
inline void replace_settings(SettingsHolder& holder, const GeneralSettings& settings) {
    holder.replace(settings);
}

}  // namespace vorn
