#include "app/shell/plugins/autostart.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    test::TempFolder folder;
    Autostart autostart(folder / "autostart/app.vorn.desktop.desktop", "/opt/vorn/vorn");
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    const std::string entry = read_all(autostart.entry());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=vorn\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/vorn/vorn\"\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // again: still one entry
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());  // nothing to remove is no failure
}

TEST(Autostart, ExecQuotesEveryReservedCharacter) {
    EXPECT_EQ(desktop_entry_exec("/a b/vorn"), "\"/a b/vorn\"");
    EXPECT_EQ(desktop_entry_exec("/x/100%/vorn"), "\"/x/100%%/vorn\"");
    EXPECT_EQ(desktop_entry_exec("/x/$HOME/`v`/\"q\""),
              "\"/x/\\\\$HOME/\\\\`v\\\\`/\\\\\"q\\\\\"\"");
    EXPECT_EQ(desktop_entry_exec("/x\\y"), "\"/x\\\\\\\\y\"");
}

TEST(Autostart, RefusesAPathThatWouldBreakTheEntry) {
    test::TempFolder folder;
    Autostart autostart(folder / "autostart/e.desktop", "/x\nExec=/bin/evil");
    EXPECT_FALSE(autostart.enable());
    EXPECT_FALSE(autostart.is_enabled());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(Autostart, AtStartAnEntryForAnotherProgramIsMadeToStartThisOne) {
    test::TempFolder folder;
    const auto entry = folder / "autostart/app.desktop";
    write_text(entry,
               "[Desktop Entry]\nType=Application\nName=vorn\n"
               "Exec=\"/home/dev/vorn/build/debug/app/vorn\"\nTerminal=false\n"
               "X-GNOME-Autostart-enabled=false\n");
    const Autostart installed(entry, "/usr/bin/vorn");
    ASSERT_TRUE(installed.follow_running_program());
    // Only the program changes: the desktop's own switch stays as it was set.
    EXPECT_EQ(read_all(entry),
              "[Desktop Entry]\nType=Application\nName=vorn\nExec=\"/usr/bin/vorn\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=false\n");

    // An entry already for this program is left as it is.
    const auto before = std::filesystem::last_write_time(entry) - std::chrono::hours(1);
    std::filesystem::last_write_time(entry, before);
    ASSERT_TRUE(installed.follow_running_program());
    EXPECT_EQ(std::filesystem::last_write_time(entry), before);

    // Without an entry, start at login stays off.
    ASSERT_TRUE(installed.disable());
    ASSERT_TRUE(installed.follow_running_program());
    EXPECT_FALSE(installed.is_enabled());
}

// What start does to entries already there: only an Exec line as this
// program writes it, naming another file, is followed, and a missing one
// added; any Exec line the user shaped is kept with every other byte.
TEST(Autostart, AtStartOnlyTheProgramsOwnFormOfExecFollowsIt) {
    const std::string head = "[Desktop Entry]\nType=Application\nName=vorn\n";
    const std::string tail = "Terminal=false\nX-GNOME-Autostart-Delay=5\n";
    const struct {
        const char* name;
        std::string before;
        std::optional<std::string> after;  // nothing: kept byte for byte
    } cases[] = {
        {"a variable set before this program",
         head + "Exec=env GDK_SCALE=2 \"/usr/bin/vorn\"\n" + tail, std::nullopt},
        {"arguments after this program", head + "Exec=\"/usr/bin/vorn\" --hidden\n" + tail,
         std::nullopt},
        {"another launcher", head + "Exec=flatpak run app.vorn.desktop\n" + tail, std::nullopt},
        {"an unquoted path", head + "Exec=/home/dev/vorn/build/debug/app/vorn\n" + tail,
         std::nullopt},
        {"blanks around the key", head + "Exec = \"/home/dev/vorn/vorn\"\n" + tail, std::nullopt},
        {"a relative path", head + "Exec=\"vorn\"\n" + tail, std::nullopt},
        {"a sign the program would have escaped", head + "Exec=\"/opt/$v/vorn\"\n" + tail,
         std::nullopt},
        {"a line ending of another system", head + "Exec=\"/opt/old/vorn\"\r\n" + tail,
         std::nullopt},
        {"an empty Exec line", head + "Exec=\n" + tail, std::nullopt},
        {"this program, as written", head + "Exec=\"/usr/bin/vorn\"\n" + tail, std::nullopt},
        {"the program's own form naming another file",
         head + "Exec=\"/home/dev/vorn/build/debug/app/vorn\"\n" + tail,
         head + "Exec=\"/usr/bin/vorn\"\n" + tail},
        {"the own form with every escape",
         "# mine\n" + head +
             "Exec=\"/a b/\\\\$x/\\\\`y\\\\`/\\\\\"q\\\\\"/\\\\\\\\/100%%/vorn\"\n" + tail +
             "[Desktop Action new]\nExec=\"/old/vorn\"",
         "# mine\n" + head + "Exec=\"/usr/bin/vorn\"\n" + tail +
             "[Desktop Action new]\nExec=\"/old/vorn\""},
        {"no Exec line", head + tail + "[Desktop Action new]\nExec=\"/old/vorn\"\n",
         "[Desktop Entry]\nExec=\"/usr/bin/vorn\"\nType=Application\nName=vorn\n" + tail +
             "[Desktop Action new]\nExec=\"/old/vorn\"\n"},
        {"a header alone", "[Desktop Entry]", "[Desktop Entry]\nExec=\"/usr/bin/vorn\"\n"},
    };
    test::TempFolder folder;
    const auto entry = folder / "autostart/app.desktop";
    const Autostart installed(entry, "/usr/bin/vorn");
    for (const auto& c : cases) {
        write_text(entry, c.before);
        const auto before = std::filesystem::last_write_time(entry) - std::chrono::hours(1);
        std::filesystem::last_write_time(entry, before);
        ASSERT_TRUE(installed.follow_running_program()) << c.name;
        EXPECT_EQ(read_all(entry), c.after.value_or(c.before)) << c.name;
        if (!c.after) {
            EXPECT_EQ(std::filesystem::last_write_time(entry), before) << c.name;
        }
    }

    // A file that is no desktop entry at all is made anew, as the switch
    // writes it.
    write_text(entry, "");
    ASSERT_TRUE(installed.follow_running_program());
    const std::string made = read_all(entry);
    ASSERT_TRUE(installed.enable());
    EXPECT_EQ(made, read_all(entry));
}

TEST(Autostart, TheRunningProgramsEntryStartsItsOwnFile) {
    test::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    const Autostart autostart = Autostart::for_current_user("app.vorn.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(autostart.enable());
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_NE(read_all(autostart.entry()).find("\nExec=" + desktop_entry_exec(self) + "\n"),
              std::string::npos);
}

TEST(Autostart, TheUserEntryLivesInTheConfigFolder) {
    test::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    const Autostart autostart = Autostart::for_current_user("app.vorn.desktop");
    EXPECT_EQ(autostart.entry(), folder.path() / "autostart" / "app.vorn.desktop.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorn
