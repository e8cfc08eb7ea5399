#include "app/shell/plugins/autostart.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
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

namespace {

// The path an Exec value names when the value is exactly what
// desktop_entry_exec writes for an absolute path; nothing for any other
// value, which the user (or another tool) shaped and which is theirs.
std::optional<std::string> own_exec_path(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    const std::string_view quoted = value.substr(1, value.size() - 2);
    std::string path;
    for (std::size_t at = 0; at < quoted.size(); ++at) {
        const char c = quoted[at];
        if (c == '%') {
            if (quoted.substr(at, 2) != "%%") {
                return std::nullopt;
            }
            path += '%';
            ++at;
        } else if (c == '\\') {
            if (quoted.substr(at, 4) == "\\\\\\\\") {
                path += '\\';
                at += 3;
            } else if (quoted.substr(at, 2) == "\\\\" && at + 2 < quoted.size() &&
                       std::string_view("\"`$").find(quoted[at + 2]) != std::string_view::npos) {
                path += quoted[at + 2];
                at += 2;
            } else {
                return std::nullopt;
            }
        } else if (c == '"' || c == '`' || c == '$' || c == '\r') {
            return std::nullopt;
        } else {
            path += c;
        }
    }
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    return path;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// Where the lines of the entry's [Desktop Entry] group are: the end of its
// header line and its Exec line, if any.
struct MainGroup {
    std::size_t after_header = std::string::npos;
    std::size_t exec_start = std::string::npos;
    std::size_t exec_end = std::string::npos;
};

// Editors may put a UTF-8 byte-order mark before the first line; it is no
// part of the header it precedes.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

MainGroup find_main_group(std::string_view text) {
    MainGroup group;
    bool inside = false;
    std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const std::string_view content = trimmed(line);
        if (content.starts_with('[')) {
            if (inside) {
                break;
            }
            inside = content == "[Desktop Entry]";
            if (inside) {
                group.after_header = end;
            }
        } else if (const std::size_t equals = line.find('=');
                   inside && equals != std::string_view::npos && !content.starts_with('#') &&
                   trimmed(line.substr(0, equals)) == "Exec") {
            group.exec_start = at;
            group.exec_end = end;
            break;
        }
        at = end + 1;
    }
    return group;
}

}  // namespace

Result<void, std::string> Autostart::follow_running_program() const {
    if (!is_enabled() || !check_executable(m_executable)) {
        return {};
    }
    std::ifstream in(m_entry, std::ios::binary);
    std::ostringstream read;
    if (in.is_open()) {
        read << in.rdbuf();
    }
    // An entry that cannot be read is not taken for an empty one and replaced.
    if (!in.is_open() || in.bad()) {
        return fail(std::string("the autostart entry could not be read"));
    }
    std::string text = std::move(read).str();
    const std::string exec = "Exec=" + desktop_entry_exec(m_executable);
    const MainGroup group = find_main_group(text);
    // Not a desktop entry at all: this program's own, broken, made anew.
    if (group.after_header == std::string::npos) {
        return enable();
    }
    if (group.exec_start == std::string::npos) {
        if (group.after_header == text.size()) {
            text += '\n';
        }
        text.insert(group.after_header + 1, exec + '\n');
        return write_entry(text);
    }
    // Only an Exec line as this program writes it, naming an earlier copy
    // (such as the build tree's before installing), follows the running
    // program; one the user wrote with a launcher, variables or arguments of
    // their own stays theirs.
    const std::string_view line =
        std::string_view(text).substr(group.exec_start, group.exec_end - group.exec_start);
    if (line == exec || !line.starts_with("Exec=") ||
        !own_exec_path(line.substr(std::string_view("Exec=").size()))) {
        return {};
    }
    text.replace(group.exec_start, group.exec_end - group.exec_start, exec);
    return write_entry(text);
}

namespace {

// The file a write lands in: the entry itself, or the file at the end of its
// links, so an entry the user links from a folder of their own stays a link
// and the file they keep is the one that changes. A link to nothing is
// replaced, as a missing entry is made.
fs::path file_to_write(const fs::path& entry) {
    std::error_code error;
    if (!fs::is_symlink(entry, error)) {
        return entry;
    }
    fs::path target = fs::canonical(entry, error);
    return error ? entry : target;
}

}  // namespace

Result<void, std::string> Autostart::write_entry(const std::string& text) const {
    std::error_code error;
    fs::create_directories(m_entry.parent_path(), error);
    if (error) {
        return fail(error.message());
    }
    const fs::path written = file_to_write(m_entry);
    // The new file takes the old one's mode, a read-only entry included.
    std::error_code unknown;
    const fs::file_status old_status = fs::status(written, unknown);
    fs::path temporary = written;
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
    if (fs::is_regular_file(old_status)) {
        fs::permissions(temporary, old_status.permissions(), error);
        if (error) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return fail(error.message());
        }
    }
    fs::rename(temporary, written, error);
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
