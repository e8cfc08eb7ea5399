#include "app/shell/plugins/autostart.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
