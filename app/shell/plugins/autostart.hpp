// Start at login: an XDG autostart entry for the running program, in the
// user's configuration folder, named after the application identifier.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn {

class Autostart {
public:
    // `entry` is the .desktop file to write; `executable` the program it starts.
    Autostart(std::filesystem::path entry, std::filesystem::path executable);

    // The entry for `identifier` under $XDG_CONFIG_HOME/autostart (or
    // ~/.config/autostart), starting the running program.
    static Autostart for_current_user(std::string_view identifier);

    Result<void, std::string> enable() const;
    Result<void, std::string> disable() const;
    bool is_enabled() const;

    // Run at start: an entry whose Exec line is as this program writes it but
    // names another file (an earlier copy's, such as the build tree's before
    // installing) gets this program's Exec line, and an entry without one gets
    // it added; every other byte stays, a byte-order mark included. An Exec
    // line in any other form is the user's and stays as it is. Without an
    // entry nothing is written.
    Result<void, std::string> follow_running_program() const;

    const std::filesystem::path& entry() const { return m_entry; }

private:
    // Writes `text` beside the entry and renames it over the entry, so a
    // half-written entry never starts anything. A linked entry is written
    // beside and over the file its links end at; the entry keeps its mode.
    Result<void, std::string> write_entry(const std::string& text) const;

    std::filesystem::path m_entry;
    std::filesystem::path m_executable;
};

// The Exec value that runs `program` with no arguments, quoted and escaped as
// the desktop entry format asks, so no character of the path is taken as a
// field code, a separator or an escape.
std::string desktop_entry_exec(const std::filesystem::path& program);

// The running program's own file (/proc/self/exe resolved), or empty.
std::filesystem::path running_executable();

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else
// ~/.config.
std::filesystem::path user_config_folder();

}  // namespace vorn
