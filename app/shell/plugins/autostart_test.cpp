/*
 * Exercises Autostart on entries inside a temporary folder, from the switch's enable and disable
 * to what happens to an existing entry at program start. The start tests write an entry with
 * write_text(), call follow_running_program() and compare the whole file through read_all().
 * Modification times and modes are compared too, since equal bytes alone cannot show that a file
 * was left untouched or kept its rights. The last two tests set XDG_CONFIG_HOME while they build
 * the object, so the per-user path lands in the temporary folder as well.
 */
#include "app/shell/plugins/autostart.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

// A file that is missing or cannot be opened reads as an empty string, so a test sees a failed
// comparison and no separate read error.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    test::TempFolder folder;
    // Nothing in this test creates the autostart folder, so enable() has to manage without it
    // being there.
    Autostart autostart(folder / "autostart/app.vorn.desktop.desktop", "/opt/vorn/vorn");
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    const std::string entry = read_all(autostart.entry());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=vorn\n"), std::string::npos);
    // The line breaks on both sides pin the whole line: a blank around the equals sign or an
    // argument after the path would fail here.
    EXPECT_NE(entry.find("\nExec=\"/opt/vorn/vorn\"\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // again: still one entry
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());  // nothing to remove is no failure
}

// Two layers of escaping add up in the expected values. Quoting puts one backslash before a dollar
// sign, backtick, double quote or backslash, and the string rules of the entry file then double
// every backslash. So $ becomes two backslashes and $, while a single backslash becomes four. A
// percent sign is doubled instead, because alone it would begin a field code.
TEST(Autostart, ExecQuotesEveryReservedCharacter) {
    EXPECT_EQ(desktop_entry_exec("/a b/vorn"), "\"/a b/vorn\"");
    EXPECT_EQ(desktop_entry_exec("/x/100%/vorn"), "\"/x/100%%/vorn\"");
    EXPECT_EQ(desktop_entry_exec("/x/$HOME/`v`/\"q\""),
              "\"/x/\\\\$HOME/\\\\`v\\\\`/\\\\\"q\\\\\"\"");
    EXPECT_EQ(desktop_entry_exec("/x\\y"), "\"/x\\\\\\\\y\"");
}

TEST(Autostart, RefusesAPathThatWouldBreakTheEntry) {
    test::TempFolder folder;
    // The line break would end the Exec line inside the path and turn the rest into a second Exec
    // line, so enable() has to fail and leave no entry.
    Autostart autostart(folder / "autostart/e.desktop", "/x\nExec=/bin/evil");
    EXPECT_FALSE(autostart.enable());
    EXPECT_FALSE(autostart.is_enabled());
}

// The temporary stream closes at the end of its statement, so the text is in the file before the
// caller goes on. An existing file is emptied first.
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
    // Set back by an hour, the time would jump forward on any rewrite, even one with the same
    // bytes made within the clock's resolution.
    std::filesystem::last_write_time(entry, before);
    ASSERT_TRUE(installed.follow_running_program());
    EXPECT_EQ(std::filesystem::last_write_time(entry), before);

    // Without an entry, start at login stays off.
    ASSERT_TRUE(installed.disable());
    // The entry was just removed, so following the program must not bring it back: a missing file
    // is how the user's "off" is stored.
    ASSERT_TRUE(installed.follow_running_program());
    EXPECT_FALSE(installed.is_enabled());
}

// It stands before the "[" of the first header, so a search that expects the header at the very
// first byte would miss the group.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// What start does to entries already there: only an Exec line as this
// program writes it, naming another file, is followed, and a missing one
// added; any Exec line the user shaped is kept with every other byte.
TEST(Autostart, AtStartOnlyTheProgramsOwnFormOfExecFollowsIt) {
    // Most cases place one Exec line between these two parts, so a difference in the result points
    // at that line or at its neighbours being disturbed.
    const std::string head = "[Desktop Entry]\nType=Application\nName=vorn\n";
    const std::string tail = "Terminal=false\nX-GNOME-Autostart-Delay=5\n";
    // The escaped case stands for the path /a b/$x/`y`/"q"/\/100%/vorn, which must be recognised
    // as the program's own form although every escape occurs in it. The Exec line under "[Desktop
    // Action new]" belongs to another group: it is neither followed nor taken for the missing one.
    // An added line goes directly below the "[Desktop Entry]" header, which gets a line break
    // first if the file ends there.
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
        {"a byte-order mark before the user's Exec line",
         kByteOrderMark + head + "Exec=env GDK_SCALE=2 \"/usr/bin/vorn\"\n" + tail, std::nullopt},
        {"a byte-order mark before the own form naming another file",
         kByteOrderMark + head + "Exec=\"/opt/old/vorn\"\n" + tail,
         kByteOrderMark + head + "Exec=\"/usr/bin/vorn\"\n" + tail},
    };
    test::TempFolder folder;
    const auto entry = folder / "autostart/app.desktop";
    const Autostart installed(entry, "/usr/bin/vorn");
    for (const auto& c : cases) {
        // Each case overwrites the same entry in full, so no case depends on what the one before
        // it left.
        write_text(entry, c.before);
        const auto before = std::filesystem::last_write_time(entry) - std::chrono::hours(1);
        std::filesystem::last_write_time(entry, before);
        ASSERT_TRUE(installed.follow_running_program()) << c.name;
        EXPECT_EQ(read_all(entry), c.after.value_or(c.before)) << c.name;
        // Kept entries must not be written at all; a rewrite with identical bytes would pass the
        // comparison above but move the time.
        if (!c.after) {
            EXPECT_EQ(std::filesystem::last_write_time(entry), before) << c.name;
        }
    }

    // A file that is no desktop entry at all is made anew, as the switch
    // writes it.
    write_text(entry, "");
    ASSERT_TRUE(installed.follow_running_program());
    // Read before enable() runs, because that call writes to the same path.
    const std::string made = read_all(entry);
    ASSERT_TRUE(installed.enable());
    EXPECT_EQ(made, read_all(entry));
}

// The old entry has the program's own quoted form but names another file, so each start with
// /usr/bin/vorn has a reason to rewrite it.
const std::string kOldEntry = "[Desktop Entry]\nExec=\"/home/dev/vorn/build/debug/app/vorn\"\n";
const std::string kNewEntry = "[Desktop Entry]\nExec=\"/usr/bin/vorn\"\n";

// An entry may be a link into a folder the user keeps elsewhere: the rewrite
// at start lands in the file at the end of the links, which keeps its mode,
// and leaves every link as it was.
TEST(Autostart, AtStartALinkedEntryIsRewrittenThroughItsLinks) {
    namespace fs = std::filesystem;
    test::TempFolder folder;
    const auto entry = folder / "autostart/app.desktop";
    const auto kept = folder / "dotfiles/autostart/vorn.desktop";
    write_text(kept, kOldEntry);
    // Mode 0640 differs from both the 0644 a new file commonly gets and the 0600 of a private
    // temporary file, so it survives only if it is carried over on purpose.
    const fs::perms kept_mode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(kept, kept_mode);
    // A relative link to an absolute one.
    fs::create_directories(folder / "links");
    fs::create_symlink(kept, folder / "links/vorn.desktop");
    fs::create_directories(entry.parent_path());
    // A relative target counts from the folder that holds the link, here autostart, and not from
    // the working directory. The chain is entry, then links/vorn.desktop, then the kept file.
    fs::create_symlink("../links/vorn.desktop", entry);
    ASSERT_TRUE(Autostart(entry, "/usr/bin/vorn").follow_running_program());
    // Renaming a new file over the entry itself would replace the link with a plain file and leave
    // the kept one outdated.
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_TRUE(fs::is_symlink(folder / "links/vorn.desktop"));
    EXPECT_EQ(fs::read_symlink(folder / "links/vorn.desktop"), kept);
    EXPECT_EQ(read_all(kept), kNewEntry);
    EXPECT_EQ(fs::status(kept).permissions(), kept_mode);
    // Nothing is left beside the file.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(kept.parent_path()), {}),
              std::vector<fs::path>{kept});
}

// Tests may run as root, whom 0444 does not stop: the mode itself is what
// must come through the rewrite, whichever it is.
TEST(Autostart, AtStartTheRewrittenEntryKeepsItsMode) {
    namespace fs = std::filesystem;
    test::TempFolder folder;
    const auto entry = folder / "autostart/app.desktop";
    // Modes 0444 and 0600: the first also shows that the entry's own write bit is not needed for
    // the rewrite.
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_read | fs::perms::owner_write}) {
        write_text(entry, kOldEntry);
        fs::permissions(entry, mode);
        ASSERT_TRUE(Autostart(entry, "/usr/bin/vorn").follow_running_program());
        EXPECT_EQ(read_all(entry), kNewEntry);
        EXPECT_EQ(fs::status(entry).permissions(), mode);
        fs::permissions(entry, fs::perms::owner_all);
        // With the file gone, write_text() creates a new one in the next pass instead of reusing
        // this one and its mode.
        fs::remove(entry);
    }
}

TEST(Autostart, TheRunningProgramsEntryStartsItsOwnFile) {
    test::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    // The path is settled here, while the variable is set; enable() below runs after it is unset
    // and still writes into the temporary folder.
    const Autostart autostart = Autostart::for_current_user("app.vorn.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(autostart.enable());
    // The kernel's link is read directly, so the expected path does not come from
    // running_executable().
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_NE(read_all(autostart.entry()).find("\nExec=" + desktop_entry_exec(self) + "\n"),
              std::string::npos);
}

TEST(Autostart, TheUserEntryLivesInTheConfigFolder) {
    test::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    const Autostart autostart = Autostart::for_current_user("app.vorn.desktop");
    // The suffix is appended even though the identifier itself already ends in ".desktop", hence
    // the doubled ending.
    EXPECT_EQ(autostart.entry(), folder.path() / "autostart" / "app.vorn.desktop.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorn
