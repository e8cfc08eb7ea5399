#include "app/shell/plugins/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vorn {

namespace fs = std::filesystem;

Autostart::Autostart(fs::path entry, fs::path executable)
    : m_entry(std::move(entry)), m_executable(std::move(executable)) {}

Autostart Autostart::for_current_user(std::string_view identifier) {
    fs::path entry = user_config_folder() / "autostart" / (std::string(identifier) + ".desktop");
    return Autostart(std::move(entry), running_executable());
}

fs::path user_config_folder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return fs::path(config);
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".config";
}

fs::path running_executable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

std::string desktop_entry_exec(const fs::path& program) {
    // Inside the quotes, the Exec rules escape " ` $ and \ with a backslash;
    // the string rules of the file then escape every backslash once more. A
    // percent sign is a field code unless doubled.
    std::string exec = "\"";
    for (char c : program.string()) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                exec += "\\\\";
                exec += c;
                break;
            case '\\':
                exec += "\\\\\\\\";
                break;
            case '%':
                exec += "%%";
                break;
            default:
                exec += c;
        }
    }
    exec += '"';
    return exec;
}

namespace {

Result<void, std::string> check_executable(const fs::path& executable) {
    if (executable.empty()) {
        return fail(std::string("the program's own path is unknown"));
    }
    if (executable.string().find_first_of("\n\r") != std::string::npos) {
        return fail(std::string("the program's path cannot be written into an autostart entry"));
    }
    return {};
}

}  // namespace

Result<void, std::string> Autostart::enable() const {
    if (auto checked = check_executable(m_executable); !checked) {
        return checked;
    }
    return write_entry(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=vorn\n"
        "Exec=" +
        desktop_entry_exec(m_executable) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
}

Result<void, std::string> Autostart::follow_running_program() const {
    if (!is_enabled() || !check_executable(m_executable)) {
        return {};
    }
    std::ifstream in(m_entry);
    std::string text;
    std::string line;
    const std::string exec = "Exec=" + desktop_entry_exec(m_executable);
    bool found = false;
    while (std::getline(in, line)) {
        if (!found && line.starts_with("Exec=")) {
            found = true;
            if (line == exec) {
                return {};
            }
            line = exec;
        }
        text += line + '\n';
    }
    if (in.bad()) {
        return fail(std::string("the autostart entry could not be read"));
    }
    // An entry that starts nothing is this program's own, broken: made anew.
    return found ? write_entry(text) : enable();
}

Result<void, std::string> Autostart::write_entry(const std::string& text) const {
    std::error_code error;
    fs::create_directories(m_entry.parent_path(), error);
    if (error) {
        return fail(error.message());
    }
    fs::path temporary = m_entry;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return fail(std::string("the autostart entry could not be written"));
        }
    }
    fs::rename(temporary, m_entry, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(error.message());
    }
    return {};
}

Result<void, std::string> Autostart::disable() const {
    std::error_code error;
    fs::remove(m_entry, error);
    if (error) {
        return fail(error.message());
    }
    return {};
}

bool Autostart::is_enabled() const {
    std::error_code error;
    return fs::is_regular_file(m_entry, error);
}

}  // namespace vorn
