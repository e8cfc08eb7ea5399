// The desktop program as a user starts it, on a display of its own (Xvfb with
// a compositing manager and a private session bus, see with_display.sh): the
// page is painted in the frameless window, the window keeps its minimum size,
// the window and the tray show vorn's icon, and the tray, with
// python3-dbusmock standing in for the panel's StatusNotifier watcher, quits
// the program through the page or, when the page stays silent, by itself.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/profile_test_support.hpp"
#include "tests/support/status_notifier_watcher.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/text_files.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::wait_until;

// Points the folders a program started from here uses into `home`.
std::vector<std::string> use_home(const test::TempFolder& home) {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("USER", "tester", 1);
    return {};
}

std::vector<std::string> with_home(const test::TempFolder& home, std::vector<std::string> extra) {
    use_home(home);
    return extra;
}

// One run of the program with its own data, configuration and cache folders.
class Program {
public:
    explicit Program(const test::TempFolder& home, std::vector<std::string> environment = {})
        : m_home(home),
          m_process({VORN_PROGRAM}, with_home(home, std::move(environment)),
                    (home / "vorn.out").string(), (home / "vorn.err").string()) {}

    test::ChildProcess& process() { return m_process; }
    std::string errors() const { return test::read_file(m_home / "vorn.err"); }
    // The program's exit status once it has ended.
    std::optional<int> ended() { return m_process.wait_for(std::chrono::milliseconds(0)); }

    // The program's top-level window: its X id, or nothing yet.
    std::optional<std::string> window_id() const {
        static const std::regex line(R"((0x[0-9a-f]+) "vorn": \(.*\)\s+1280x768\+)");
        std::smatch match;
        const std::string tree = test::command_output("xwininfo -root -tree");
        if (std::regex_search(tree, match, line)) {
            return match[1].str();
        }
        return std::nullopt;
    }

    std::filesystem::path profile() const { return m_home / "data/app.vorn.desktop/profile.db"; }

private:
    const test::TempFolder& m_home;
    test::ChildProcess m_process;
};

// The colour of one screen pixel, "#RRGGBB". The checks below poll the
// screen while the window they wait on shares the processors with them, so
// each reads the display in one process and writes no picture.
std::string pixel(int x, int y) {
    const std::string text = test::command_output("convert x:root -crop 1x1+" + std::to_string(x) +
                                                  "+" + std::to_string(y) + " -depth 8 txt:-");
    static const std::regex colour("#[0-9A-F]{6}");
    std::smatch match;
    return std::regex_search(text, match, colour) ? match.str() : "";
}

// Whether the page has drawn its server list. The page asks for the shell
// events it follows in the same step that starts its profile load, and the
// shell answers those requests at once, in order; the list comes two answers
// of the profile load later. Once it shows, the page listens.
bool page_started() {
    // The server list's column below the title bar: one colour while it is
    // empty, many once a server's name is drawn there.
    const std::string colours =
        test::command_output("convert x:root -crop 230x660+0+40 -format %k info:-");
    return std::atoi(colours.c_str()) > 4;
}

TEST(DesktopProgram, PaintsThePageInAFramelessWindowThatKeepsItsMinimumSize) {
    test::TempFolder home;
    Program vorn(home);
    std::optional<std::string> window;
    wait_until("the window", [&] { return (window = vorn.window_id()).has_value(); });
    // The page paints its own surface; below the window the screen shows.
    wait_until("the page to paint", [&] { return pixel(640, 400) != pixel(640, 790); });

    const std::string hints = test::command_output("xprop -id " + *window + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 700 by 500"), std::string::npos) << hints;
    // The window maps before setup runs; the server list comes from the profile.
    wait_until("the page to draw its server list", [&] { return page_started(); });
    EXPECT_TRUE(std::filesystem::exists(vorn.profile()));
    EXPECT_TRUE(vorn.process().running());
    vorn.process().stop();
}

// A session-bus call from the test; the answer or nothing.
GVariant* bus_call(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* arguments) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* answer =
        g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return answer;
}

// The unique bus name of the process `pid`.
std::optional<std::string> bus_name_of(int pid) {
    GVariant* names = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr);
    if (!names) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') {
            continue;
        }
        GVariant* owner =
            bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", name));
        if (owner) {
            guint32 owner_pid = 0;
            g_variant_get(owner, "(u)", &owner_pid);
            g_variant_unref(owner);
            if (static_cast<int>(owner_pid) == pid) {
                found = name;
            }
        }
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

struct MenuItem {
    int id;
    std::string label;
};

// A text property of the tray item (a string or an object path) as the
// panel reads it, or nothing while the item is not there.
std::optional<std::string> tray_property(const std::string& bus_name, const char* property) {
    GVariant* answer = bus_call(bus_name.c_str(), "/org/ayatana/NotificationItem/vorn",
                                "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!answer) {
        return std::nullopt;
    }
    GVariant* boxed = nullptr;
    g_variant_get(answer, "(v)", &boxed);
    std::string text = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(answer);
    return text;
}

// The tray menu's items as the panel reads them (com.canonical.dbusmenu).
std::vector<MenuItem> tray_menu(const std::string& bus_name, std::string& menu_path) {
    std::vector<MenuItem> items;
    const auto menu = tray_property(bus_name, "Menu");
    if (!menu) {
        return items;
    }
    menu_path = *menu;
    const char* no_properties[] = {nullptr};
    GVariant* layout = bus_call(bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                "GetLayout", g_variant_new("(ii^as)", 0, -1, no_properties));
    if (!layout) {
        return items;
    }
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* child_box = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(child_box);
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const char* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label) && label) {
            items.push_back({id, label});
        }
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(child_box);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return items;
}

// A profile whose saved general settings keep the program in the tray.
void keep_running_profile(const test::TempFolder& home) {
    Program first(home);
    // The window maps before setup has created the profile, so only the
    // server list, which the page reads from the profile, shows it is there.
    wait_until("the page to draw its server list", [&] { return page_started(); });
    first.process().stop();
    ASSERT_TRUE(test::run_sqlite3(first.profile(),
                                  "INSERT OR REPLACE INTO settings(name, value) "
                                  "VALUES('general', '{\"keepRunning\":true}');"));
}

// The tray menu of a running program, as the panel found it once the icon had
// registered with the watcher.
struct Tray {
    std::string bus_name;
    std::string menu_path;
    std::vector<MenuItem> items;
};

// The last lines of `text`, for a wait's account of what it saw.
std::string tail(const std::string& text, std::size_t lines = 15) {
    std::size_t from = text.size();
    for (std::size_t seen = 0; from > 0 && seen <= lines; --from) {
        if (text[from - 1] == '\n') {
            ++seen;
        }
    }
    return text.substr(from == 0 ? 0 : from + 1);
}

constexpr const char* kTraySentence = "vorn: the tray icon could not be shown";

// Waits on the tray of `vorn` until `done`. Fails the test at once, naming
// what it saw, when no answer can come any more: the program has ended, it
// said its tray icon could not be shown, or the watcher double has ended.
// A critical from the indicator library alone is no failure: the program
// makes its icon again when it does not register.
template <class Done>
void tray_wait(const std::string& what, Program& vorn, test::StatusNotifierWatcherDouble& watcher,
               Done done) {
    const auto account = [&] {
        return "\nthe program's error output ends with:\n" + tail(vorn.errors()) +
               "\nthe watcher's log ends with:\n" + tail(watcher.log());
    };
    const auto lost = [&]() -> std::optional<std::string> {
        if (auto status = vorn.ended()) {
            return "the program ended with status " + std::to_string(*status);
        }
        const std::string errors = vorn.errors();
        if (auto at = errors.find(kTraySentence); at != std::string::npos) {
            return "the program said: " + errors.substr(at, errors.find('\n', at) - at);
        }
        if (watcher.ended()) {
            return std::string("the watcher double ended");
        }
        return std::nullopt;
    };
    if (auto why = test::wait_until(what, done, lost, account)) {
        FAIL() << "while waiting for " << what << ", " << *why << account();
    }
}

void registered_tray(Program& vorn, const test::TempFolder& home,
                     test::StatusNotifierWatcherDouble& watcher, Tray& tray) {
    ASSERT_NO_FATAL_FAILURE(
        tray_wait("the tray icon's registration with the watcher", vorn, watcher, [&] {
            return test::read_file(home / "watcher.out").find("RegisterStatusNotifierItem") !=
                   std::string::npos;
        }));
    ASSERT_NO_FATAL_FAILURE(tray_wait("the program's bus name", vorn, watcher, [&] {
        auto name = bus_name_of(vorn.process().pid());
        tray.bus_name = name.value_or("");
        return name.has_value();
    }));
    ASSERT_NO_FATAL_FAILURE(tray_wait("the tray menu", vorn, watcher, [&] {
        return (tray.items = tray_menu(tray.bus_name, tray.menu_path)).size() == 2;
    }));
}

// Clicks "Quit vorn" as the panel does; false when the program did not take
// the click.
bool click_quit(const Tray& tray) {
    EXPECT_EQ(tray.items[0].label, "Show vorn");
    EXPECT_EQ(tray.items[1].label, "Quit vorn");
    GVariant* done =
        bus_call(tray.bus_name.c_str(), tray.menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", tray.items[1].id, "clicked", g_variant_new_int32(0), 0u));
    if (done == nullptr) {
        return false;
    }
    g_variant_unref(done);
    return true;
}

// The program's exit status once it has ended after a click; a wait that
// goes on says so in the log.
int ended(Program& vorn) {
    std::optional<int> status;
    wait_until("the program to end after the click",
               [&] { return (status = vorn.process().wait_for(std::chrono::milliseconds(0))); });
    return *status;
}

// The processes below `program` whose name is `name`: the page's engine runs
// in web processes the program starts (sometimes through a sandbox helper).
std::vector<int> descendants_named(int program, const std::string& name) {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const std::string stat = test::read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        const int pid = std::stoi(pid_text);
        parents[pid] = parent;
        names[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<int> found;
    for (const auto& [pid, name_of_pid] : names) {
        if (name_of_pid != name) {
            continue;
        }
        for (int up = parents[pid]; up > 1; up = parents[up]) {
            if (up == program) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// A process name as the kernel keeps it: its first 15 bytes.
constexpr const char* kWebProcessName = "WebKitWebProces";

TEST(DesktopProgram, TrayQuitEndsAListeningProgramWithZero) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    test::StatusNotifierWatcherDouble watcher(home);
    Program vorn(home);
    wait_until("the page to draw its server list", [&] { return page_started(); });
    Tray tray;
    ASSERT_NO_FATAL_FAILURE(registered_tray(vorn, home, watcher, tray));

    const auto clicked = Clock::now();
    ASSERT_TRUE(click_quit(tray));
    // The page saves its drafts and quits; how long that takes is printed,
    // not checked: only the hang limit bounds it.
    EXPECT_EQ(ended(vorn), 0) << vorn.errors();
    std::printf(
        "the program ended %lld ms after the click\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count()));
    EXPECT_EQ(vorn.errors().find("tray icon could not be shown"), std::string::npos);
}

TEST(DesktopProgram, TrayQuitEndsASilentProgramWithZeroAboutThreeSecondsAfterTheClick) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    test::StatusNotifierWatcherDouble watcher(home);
    Program vorn(home);
    // A page that never answers: the engine that drew it is frozen.
    wait_until("the page to draw its server list", [&] { return page_started(); });
    const std::vector<int> page = descendants_named(vorn.process().pid(), kWebProcessName);
    ASSERT_FALSE(page.empty());
    for (const int pid : page) {
        ::kill(pid, SIGSTOP);
    }
    Tray tray;
    registered_tray(vorn, home, watcher, tray);
    if (HasFatalFailure()) {
        for (const int pid : page) {
            ::kill(pid, SIGKILL);
        }
        return;
    }

    const auto clicked = Clock::now();
    const bool taken = click_quit(tray);
    const int status = taken ? ended(vorn) : vorn.process().stop();
    const auto waited = Clock::now() - clicked;
    // The frozen engine would outlive the program.
    for (const int pid : page) {
        ::kill(pid, SIGKILL);
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(status, 0) << vorn.errors();
    EXPECT_GE(waited, 2900ms);
    EXPECT_EQ(vorn.errors().find("tray icon could not be shown"), std::string::npos);
}

// The icon files are copied beside the program at build time, so the program
// finds them wherever it is started from.
TEST(DesktopProgram, ShowsItsIconOnTheWindowAndInTheTray) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    test::StatusNotifierWatcherDouble watcher(home);
    Program vorn(home);
    std::optional<std::string> window;
    wait_until("the window", [&] { return (window = vorn.window_id()).has_value(); });
    const std::string icon = test::command_output("xprop -id " + *window + " _NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (128 x 128)"), std::string::npos) << icon.substr(0, 200);

    std::optional<std::string> bus_name;
    ASSERT_NO_FATAL_FAILURE(tray_wait("the program's bus name", vorn, watcher, [&] {
        return (bus_name = bus_name_of(vorn.process().pid())).has_value();
    }));
    std::optional<std::string> icon_name;
    ASSERT_NO_FATAL_FAILURE(tray_wait("the tray's icon name", vorn, watcher, [&] {
        return (icon_name = tray_property(*bus_name, "IconName")).has_value();
    }));
    const std::filesystem::path beside =
        std::filesystem::path(VORN_PROGRAM).parent_path() / "icons" / "128x128.png";
    EXPECT_EQ(*icon_name, beside.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(*icon_name));
    vorn.process().stop();
}

// The environment of a program whose tray indicator library gets its
// session-bus answer only after its watch of the watcher's name has answered,
// the order in which the library never registers the indicator: for the
// "first" indicator the program makes or for "every" one. The program's
// bound on a registration is shortened to `bound_ms`, with `attempts`
// indicators, so the test need not wait out the real bound.
std::vector<std::string> bus_answer_held(const char* which, int bound_ms, int attempts) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {
        std::string("LD_PRELOAD=") + VORN_TRAY_BUS_HOLD,
        std::string("TRAY_BUS_HOLD=") + which,
        "VORN_TRAY_REGISTRATION_MS=" + std::to_string(bound_ms),
        "VORN_TRAY_REGISTRATION_ATTEMPTS=" + std::to_string(attempts),
        // A preloaded library comes before the sanitizer's runtime.
        std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
            "verify_asan_link_order=0",
    };
}

constexpr const char* kLostRegistration = "G_IS_DBUS_CONNECTION";

TEST(DesktopProgram, AnIconThatLostItsFirstRegistrationIsMadeAgainAndQuitsTheProgram) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    test::StatusNotifierWatcherDouble watcher(home);
    // Above the slowest registration seen on a loaded machine (7.6 s).
    Program vorn(home, bus_answer_held("first", 10000, 3));
    wait_until("the page to draw its server list", [&] { return page_started(); });
    Tray tray;
    ASSERT_NO_FATAL_FAILURE(registered_tray(vorn, home, watcher, tray));
    // The first indicator did lose its registration.
    EXPECT_NE(vorn.errors().find(kLostRegistration), std::string::npos) << vorn.errors();

    ASSERT_TRUE(click_quit(tray));
    EXPECT_EQ(ended(vorn), 0) << vorn.errors();
    EXPECT_EQ(vorn.errors().find(kTraySentence), std::string::npos) << vorn.errors();
}

TEST(DesktopProgram, AnIconThatNeverRegistersIsReportedAsNotShown) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    test::StatusNotifierWatcherDouble watcher(home);
    Program vorn(home, bus_answer_held("every", 3000, 2));
    const std::string sentence =
        "vorn: the tray icon could not be shown: the icon did not register with the "
        "StatusNotifier watcher\n";
    const auto said = [&] { return vorn.errors().find(sentence) != std::string::npos; };
    const auto lost = [&]() -> std::optional<std::string> {
        if (said()) {
            return std::nullopt;
        }
        if (auto status = vorn.ended()) {
            return "the program ended with status " + std::to_string(*status);
        }
        if (watcher.ended()) {
            return std::string("the watcher double ended");
        }
        return std::nullopt;
    };
    const auto account = [&] {
        return "\nthe program's error output ends with:\n" + tail(vorn.errors()) +
               "\nthe watcher's log ends with:\n" + tail(watcher.log());
    };
    if (auto why = test::wait_until("the tray's sentence", said, lost, account)) {
        FAIL() << *why << account();
    }
    // Each indicator lost its registration; none was left behind.
    const std::string errors = vorn.errors();
    std::size_t losses = 0;
    for (auto at = errors.find(kLostRegistration); at != std::string::npos;
         at = errors.find(kLostRegistration, at + 1)) {
        ++losses;
    }
    EXPECT_EQ(losses, 2u) << errors;
    EXPECT_EQ(test::read_file(home / "watcher.out").find("RegisterStatusNotifierItem"),
              std::string::npos);
    EXPECT_FALSE(vorn.ended().has_value());
    vorn.process().stop();
}

TEST(DesktopProgram, WithoutAWatcherTheTraySentenceIsReportedAndTheWindowStillOpens) {
    test::TempFolder home;
    ASSERT_NO_FATAL_FAILURE(keep_running_profile(home));
    Program vorn(home);
    const std::string sentence =
        "vorn: the tray icon could not be shown: no StatusNotifier watcher runs on the session "
        "bus\n";
    wait_until("the tray's sentence",
               [&] { return vorn.errors().find(sentence) != std::string::npos; });
    wait_until("the window", [&] { return vorn.window_id().has_value(); });
    EXPECT_TRUE(vorn.process().running());
    vorn.process().stop();
}

}  // namespace
}  // namespace vorn
