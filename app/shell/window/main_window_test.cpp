// The window's bridge on a real display (Xvfb) with a real WebKit view.
#include "app/shell/window/main_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/shell/window/shell_command_router.hpp"
#include "app/shell/window/static_page_source.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Opens a real window for each test, drives its page by running script inside it, then checks what
// the page, the recorded command names and the window show. The fixture's open() joins the parts:
// the window hands commands to the router, and those the router does not take itself reach the
// fixture's handler, which records their names. GTK and WebKit work is done on the test's own
// thread, so it moves on only while a helper turns the main context; run_script and call do so
// while they wait. open() has to come first, because there is no window before it.
constexpr const char* kHtml = "text/html; charset=utf-8";

// Turns the GTK main context until `done` holds or the limit passes. By
// default the limit is the one hang guard: loading a page in a checked build
// on a loaded machine has taken longer than 15 s.
template <class Done>
bool spin_until(Done done, std::chrono::milliseconds limit = test::kHangGuard) {
    // A steady clock keeps a change of the system time from shortening or stretching the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked only after `done` has failed, so `done` runs at least once, even with a limit of
        // zero.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // FALSE makes this return at once when no event is ready; a blocking turn could sleep past
        // the limit.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void spin_for(std::chrono::milliseconds span) {
    // The condition never holds, so this runs for the whole span and the false result means
    // nothing. It serves tests that expect something not to happen, where there is no event to
    // wait for.
    spin_until([] { return false; }, span);
}

// Runs an async function body in the page's main frame; its result as text.
std::string run_script(WebKitWebView* view, const char* body) {
    struct Outcome {
        // A flag of its own, because an empty text is a valid result.
        bool done = false;
        std::string text;
    } outcome;
    // The -1 says the body ends at its null character. With no script world named, the body runs
    // in the page's own world and sees the variables the page has set. The callback has to be a
    // plain C function, so the lambda captures nothing and gets the outcome through its data
    // pointer.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GErrorHolder error;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out());
            // A script that throws gives no value but an error. Its message becomes the result, so
            // the caller's comparison fails and shows the reason.
            if (value) {
                GCharPtr text(jsc_value_to_string(value));
                out->text = text.get();
                g_object_unref(value);
            } else {
                out->text = "script failed: " + error.message();
            }
            out->done = true;
        },
        &outcome);
    EXPECT_TRUE(spin_until([&] { return outcome.done; }));
    return outcome.text;
}

// A POST of `args` to a command through the page's own fetch: "<status> <body>".
std::string call(WebKitWebView* view, const std::string& command, const std::string& args = "{}") {
    // Command and arguments are pasted into single-quoted script strings as they stand, so neither
    // may contain a single quote, a backslash or a line break. The name is percent-encoded:
    // "plugin:event|listen" travels as "plugin%3Aevent%7Clisten".
    const std::string body =
        "const r = await fetch('ipc://localhost/' + encodeURIComponent(" + ("'" + command + "'") +
        "), {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '" + args +
        "'}); return r.status + ' ' + await r.text();";
    return run_script(view, body.c_str());
}

const StaticPageSource& pages() {
    // Built on the first call and kept until the program ends, so it outlives the window of each
    // test. In the framed page the listener is set up before the frame, so the child's message
    // cannot come too early. The sandbox lacks allow-same-origin, which gives the child an opaque
    // origin although its address is the page's own.
    static const StaticPageSource source({
        {"/index.html",
         {"<!doctype html><html><body style=\"background:#204080\">main</body></html>", kHtml}},
        {"/framed.html",
         {"<!doctype html><html><body><script>window.frameResult = null;"
          "addEventListener('message', e => { window.frameResult = String(e.data); });</script>"
          "<iframe sandbox=\"allow-scripts\" src=\"/child.html\"></iframe></body></html>",
          kHtml}},
        {"/child.html",
         {"<!doctype html><html><body><script>"
          "fetch('ipc://localhost/probe', {method: 'POST', body: '{}'})"
          ".then(r => r.text()).then(t => parent.postMessage('answered ' + t, '*'),"
          " e => parent.postMessage('refused', '*'));</script></body></html>",
          kHtml}},
    });
    return source;
}

class MainWindowTest : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display as false, where gtk_init would end the whole test
    // program.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void open(const char* start_page = "index.html") {
        WindowSettings settings;
        settings.start_page = start_page;
        router.set_handler([this](CommandInvocation& invocation) {
            // Recorded before the name is looked at, so `seen` also holds commands the handler
            // turns down.
            seen.push_back(invocation.name);
            if (invocation.name == "drop") {
                // The reply moves into a local that dies at the return, unsent; that is the case
                // under test.
                CommandReply dropped = std::move(invocation.reply);
                return true;
            }
            if (invocation.name != "echo") {
                return false;
            }
            // Answered later from another thread, as an asynchronous command is.
            std::thread([reply = std::move(invocation.reply), body = invocation.body]() mutable {
                // The pause lets the handler return first, so the answer comes after the call that
                // asked for it.
                std::this_thread::sleep_for(20ms);
                reply.send(body);
            }).detach();
            return true;
        });
        window = std::make_unique<MainWindow>(
            settings, pages(), "",
            [this](CommandInvocation invocation) { router.route(std::move(invocation)); },
            [this] { destroyed = true; });
        // Window and router need each other, so the router learns of the window only once it
        // exists. This must come before the context turns below, because a loading page may
        // already send commands.
        router.set_window(window.get());
        // A view that has not begun to load is not loading either; the address test keeps the wait
        // from ending that early.
        ASSERT_TRUE(spin_until([&] {
            return !webkit_web_view_is_loading(window->view()) &&
                   webkit_web_view_get_uri(window->view()) != nullptr;
        }));
    }

    test::TempFolder folder;
    Autostart autostart{folder / "autostart.desktop", "/bin/true"};
    DesktopNotifier notifier{"vorn-test"};
    // The function given here fails each time, so the updater gets no data through it.
    Updater updater{UpdaterSettings{}, SemanticVersion{2, 0, 0, {}, {}}, false,
                    [](std::string_view) -> Result<std::string, std::string> {
                        return fail(std::string("offline"));
                    },
                    folder / "vorn"};
    ProcessRestart restart{{}};
    ShellCommandRouter router{PermissionSet{"main",
                                            {"plugin:event|listen", "plugin:opener|open_url",
                                             "plugin:window|is_fullscreen"}},
                              ShellPlugins{autostart, notifier, updater, restart}};
    // Declared after the router, so it is destroyed before the router its command callback uses.
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> seen;
    bool destroyed = false;
};

TEST_F(MainWindowTest, AnUnknownCommandAnswersNotFoundWithItsName) {
    open();
    // The quotes belong to the answer: a refusal is sent as a JSON string.
    EXPECT_EQ(call(window->view(), "no_such_command"), "400 \"Command no_such_command not found\"");
    EXPECT_EQ(seen, std::vector<std::string>{"no_such_command"});
}

TEST_F(MainWindowTest, AReplyFromAnotherThreadReachesThePageAsJsonText) {
    open();
    // The markup in the text would show if the reply were pasted into a script or HTML on its way
    // back.
    EXPECT_EQ(call(window->view(), "echo", R"({"text":"</script><b>"})"),
              R"(200 {"text":"</script><b>"})");
}

TEST_F(MainWindowTest, AReplyDroppedUnsentStillEndsThePagesCall) {
    open();
    // The body is empty, so only the status and the blank that call() adds remain.
    EXPECT_EQ(call(window->view(), "drop"), "500 ");
}

TEST_F(MainWindowTest, ShellCommandsOutsideThePermissionSetAreRefused) {
    open();
    EXPECT_EQ(call(window->view(), "plugin:window|is_fullscreen"), "200 false");
    // A refused shell command reads just like an unknown one.
    EXPECT_EQ(call(window->view(), "plugin:window|set_size"),
              "400 \"Command plugin:window|set_size not found\"");
    EXPECT_TRUE(seen.empty());  // shell commands never reach the dispatcher
}

TEST_F(MainWindowTest, TheOpenerRefusesEverythingButWebAddresses) {
    open();
    for (const char* url :
         {"mailto:someone@example.com", "javascript:alert(1)", "file:///etc/passwd"}) {
        const std::string answer = call(window->view(), "plugin:opener|open_url",
                                        std::string(R"({"url":")") + url + "\"}");
        // Only the status counts here; the wording of the refusal is left open.
        EXPECT_EQ(answer.substr(0, 4), "400 ") << url;
    }
}

TEST_F(MainWindowTest, AForeignFrameCannotInvokeACommand) {
    open("framed.html");
    // frameResult starts as null, which String() turns into "null", so any other text means the
    // child has reported.
    ASSERT_TRUE(spin_until([&] {
        return run_script(window->view(), "return String(window.frameResult);") != "null";
    }));
    // The child's fetch itself must fail; a refusal it could read would come back as "answered
    // ...".
    EXPECT_EQ(run_script(window->view(), "return String(window.frameResult);"), "refused");
    EXPECT_TRUE(seen.empty());
}

TEST_F(MainWindowTest, NavigationElsewhereAndNewWindowsAreRefused) {
    open();
    const std::string start = webkit_web_view_get_uri(window->view());
    run_script(window->view(), "location.href = 'https://example.com/'; return 'asked';");
    // A refused navigation gives no signal to wait for, so the view simply gets time in which it
    // could have moved.
    spin_for(500ms);
    EXPECT_EQ(webkit_web_view_get_uri(window->view()), start);
    EXPECT_EQ(run_script(window->view(), "return String(window.open('https://example.com/'));"),
              "null");
    // The page is still the one that may call.
    EXPECT_EQ(call(window->view(), "plugin:window|is_fullscreen"), "200 false");
}

TEST_F(MainWindowTest, ShellEventsReachAListeningPageAsData) {
    open();
    // The shell has to know of the listener before the emits below, or the event would not be
    // delivered.
    EXPECT_EQ(call(window->view(), "plugin:event|listen", R"({"event":"quit-requested"})"),
              "200 null");
    run_script(window->view(),
               "window.got = []; addEventListener('vorn-shell-event', e => "
               "window.got.push(e.detail)); return 'ok';");
    // Emitted first on purpose: if it were delivered, it would be got[0] and the checks below
    // would fail. emit still returns true.
    EXPECT_TRUE(window->emit("not-listened", "1"));
    // Pasted into a script string, this payload would close the string and run alert; it has to
    // arrive as plain data.
    EXPECT_TRUE(window->emit(kQuitRequestedEvent, R"({"k":"'); alert(1); ('"})"));
    ASSERT_TRUE(spin_until(
        [&] { return run_script(window->view(), "return String(window.got.length);") == "1"; }));
    EXPECT_EQ(run_script(window->view(), "return JSON.stringify(window.got[0]);"),
              R"({"event":"quit-requested","payload":{"k":"'); alert(1); ('"}})");
}

TEST_F(MainWindowTest, TheCloseRequestGoesToAListeningPageInsteadOfClosing) {
    open();
    // Both steps are needed: the listen command makes the shell send the close request to the
    // page, and the script's listener counts it there.
    call(window->view(), "plugin:event|listen", R"({"event":"close-requested"})");
    run_script(window->view(),
               "window.closes = 0; addEventListener('vorn-shell-event', e => { if "
               "(e.detail.event === 'close-requested') window.closes++; }); return 'ok';");
    window->request_close();
    ASSERT_TRUE(spin_until(
        [&] { return run_script(window->view(), "return String(window.closes);") == "1"; }));
    EXPECT_FALSE(destroyed);
    EXPECT_NE(window->window(), nullptr);
}

TEST_F(MainWindowTest, WithoutAListenerClosingDestroysTheWindow) {
    open();
    // Nobody listens this time, so the request takes effect without asking the page.
    window->request_close();
    ASSERT_TRUE(spin_until([&] { return destroyed; }));
    // The MainWindow object outlives its GTK window: it then gives a null window, and emit reports
    // false.
    EXPECT_EQ(window->window(), nullptr);
    EXPECT_FALSE(window->emit(kQuitRequestedEvent, "null"));
}

TEST_F(MainWindowTest, TheWindowKeepsItsMinimumSize) {
    open();
    // Asks for less than the minimum in both directions; the size is read only after the context
    // has had time to apply it.
    gtk_window_resize(window->window(), 300, 200);
    spin_for(300ms);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->window(), &width, &height);
    EXPECT_GE(width, 700);
    EXPECT_GE(height, 500);
    EXPECT_FALSE(gtk_window_get_decorated(window->window()));
}

}  // namespace
}  // namespace vorn
