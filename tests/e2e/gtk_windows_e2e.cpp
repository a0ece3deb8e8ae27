// Real GTK windows under Xvfb, checked through the window system and through
// the X server itself. Xvfb runs no window manager: what is checked of the
// window manager's part is only the hints we give it.
#include "platform/linux/gtk_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/page_scripts.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After the C++ headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vorn::platform::Point;
using vorn::platform::Size;
using vorn::platform::WindowEvent;
using vorn::platform::WindowEventKind;

// Reports each load with the location hash the page starts with.
const char* k_page = R"(<!doctype html><body><script>
__VORN__.post(JSON.stringify({cmd: 'loaded', args: {hash: location.hash}}));
</script></body>)";

// The platform and the X connection are shared by all tests of the suite. s_x is a client
// connection of the tests' own, so what it reads is the server's state and not the toolkit's idea
// of it. s_loads is static because the web host that fills it is installed once; it carries over
// from test to test, so a test has to clear it or compare with an earlier count. events belongs to
// one test.
struct Desktop : ::testing::Test {
    static inline std::filesystem::path s_tmp;
    static inline std::unique_ptr<vorn::platform::Platform> s_platform;
    static inline Display* s_x = nullptr;
    static inline std::vector<std::string> s_loads;  // "label hash"

    std::vector<std::string> events;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vorn-windows-XXXXXX";
        // mkdtemp writes the final name into pattern, which is why that is an array and not a
        // literal. The XDG variables are set before the platform is made, so that it starts with
        // them in place.
        s_tmp = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", (s_tmp / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (s_tmp / "cache").c_str(), 1);
        // gtest passes no arguments to this function, so a minimal vector is made up here, ended
        // by a null pointer as main's would be.
        int argc = 1;
        char name[] = "gtk_windows_e2e";
        char* args[] = {name, nullptr};
        char** argv = args;
        s_platform = vorn::platform::linux_desktop::make_gtk_platform(argc, argv);

        vorn::platform::WebHost host;
        host.scheme = "vorn-app";
        host.page_script = [](const std::string& label) { return vorn::shell::bridge_script(label); };
        host.serve = [](std::string_view path) -> std::optional<vorn::platform::WebResponse> {
            if (path == "/page.html") return vorn::platform::WebResponse{k_page, "text/html"};
            return std::nullopt;
        };
        host.on_message = [](const std::string& label, bool, std::string message,
                             std::function<void(std::string)> reply) {
            // The page posts its command as JSON text. A load is kept as label and hash, such as
            // "listen #/listen", and each message that parses gets the same empty reply.
            auto m = nlohmann::json::parse(message);
            if (m["cmd"] == "loaded") s_loads.push_back(label + " " + m["args"]["hash"].get<std::string>());
            reply(R"({"ok":null})");
        };
        // A 2 x 2 default icon, told apart from any icon a test sets.
        host.default_icon = vorn::platform::IconImage{2, 2, std::vector<std::uint8_t>(16, 0x40)};
        s_platform->install_web_host(std::move(host));
        s_x = XOpenDisplay(nullptr);
        ASSERT_NE(s_x, nullptr);
    }

    static void TearDownTestSuite() {
        XCloseDisplay(s_x);
        std::filesystem::remove_all(s_tmp);
    }

    Desktop() {
        // The handler holds this, so it must not outlive the test object. Kinds of event other
        // than the two named here map to null and are not recorded.
        windows().set_event_handler([this](const WindowEvent& e) {
            const char* kind = e.kind == WindowEventKind::close_requested ? "close-requested"
                               : e.kind == WindowEventKind::destroyed     ? "destroyed"
                                                                          : nullptr;
            if (kind != nullptr) events.push_back(e.label + " " + kind);
        });
    }
    // The handler is removed first, so the closes below are not recorded. Closing what a test left
    // open lets the next one reuse labels and titles, by which windows are found.
    ~Desktop() override {
        windows().set_event_handler(nullptr);
        for (const auto& label : windows().labels()) windows().close(label);
    }

    static vorn::platform::WindowSystem& windows() { return s_platform->windows(); }

    // Runs the GTK loop on this thread until `done` holds.
    static bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that already holds succeeds without
        // running the loop.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The iteration does not block: a change on the X server need not wake the GTK loop,
            // and a blocking call could wait past the deadline. The short sleep, taken when
            // nothing was dispatched, keeps the wait from spinning.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Looks at the direct children of the root, which is enough while no window manager puts
    // windows inside frames of its own. The first window with exactly this title wins, so titles
    // must differ between open windows; 0 means that there is none.
    static Window find_x_window(const std::string& title) {
        Window root = DefaultRootWindow(s_x), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        XQueryTree(s_x, root, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(s_x, children[i], &name) != 0 && name != nullptr) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    struct Frame {
        Point position;
        Size size;
        int depth = 0;
        bool viewable = false;
    };
    // XSync waits until the server has handled this connection's earlier requests. It does not
    // cover what GTK still has to send on its own connection, which is why tests poll this through
    // pump_until after a change. The position is relative to the parent, here the root, and so is
    // a screen position.
    static Frame x_frame(Window w) {
        XWindowAttributes a{};
        XSync(s_x, False);
        XGetWindowAttributes(s_x, w, &a);
        return {{a.x, a.y}, {a.width, a.height}, a.depth, a.map_state == IsViewable};
    }

    // Reads at most 64 items of 32 bits, enough for the atom lists, the hints and the head of an
    // icon. A property that does not exist, or has another format, gives an empty vector.
    static std::vector<long> x_property(Window w, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(s_x, w, XInternAtom(s_x, name, False), 0, 64, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands out format 32 data as an array of C long, even where long has 64 bits, so
            // the items must not be read as 32-bit integers.
            if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return out;
    }
    static bool has_atom(const std::vector<long>& atoms, const char* name) {
        // With False the atom is created if the server does not know it yet, so an unknown name is
        // simply not found in the list, where 0 might otherwise be compared.
        const auto atom = static_cast<long>(XInternAtom(s_x, name, False));
        return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
    }

    // Opens a window and waits until the X server shows it and its page has loaded.
    static Window open(const vorn::platform::WindowOptions& o) {
        // Counted before the window is created, so that an earlier page's load is not taken for
        // this one's.
        const auto loads = s_loads.size();
        windows().create(o);
        Window w = 0;
        // EXPECT and not ASSERT, since a fatal assertion cannot return from a function with a
        // result. After a timeout the caller may get 0, and tests that go on to use the window
        // check for that.
        EXPECT_TRUE(pump_until([&] {
            w = w != 0 ? w : find_x_window(o.title);
            return w != 0 && x_frame(w).viewable && s_loads.size() > loads;
        })) << o.label;
        return w;
    }

    static vorn::platform::WindowOptions page(const std::string& label, const std::string& title, int width,
                                              int height) {
        auto o = vorn::platform::window_options(label, "/page.html", title);
        o.width = width;
        o.height = height;
        return o;
    }
};

// The width and height of the first icon of _NET_WM_ICON.
std::pair<long, long> icon_size(const std::vector<long>& icon) {
    // The property starts with width and height, followed by the pixels; one too short for both
    // reads as 0 x 0.
    return icon.size() >= 2 ? std::make_pair(icon[0], icon[1]) : std::make_pair(0L, 0L);
}

TEST_F(Desktop, TheTaskbarPresenceAndTheIconReachEveryWindowAndTheLaterOnes) {
    // Not listed: a window mapped now skips the taskbar and pager (with no
    // window manager running, the state is read at map time).
    windows().set_taskbar_presence(false);
    const Window first = open(page("dock-first", "Dock first", 200, 80));
    const auto state = x_property(first, "_NET_WM_STATE");
    EXPECT_TRUE(has_atom(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has_atom(state, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_EQ(icon_size(x_property(first, "_NET_WM_ICON")), std::make_pair(2L, 2L)) << "the default icon";

    // X is given at most 256 pixels a side.
    windows().set_app_icon(vorn::platform::IconImage{512, 300, std::vector<std::uint8_t>(512 * 300 * 4, 0xc0)});
    // 512 x 300 is halved to bring the longer side to 256, which makes the other 150. The window
    // was open before the icon was set, so this also shows that existing windows are updated.
    EXPECT_TRUE(pump_until([&] { return icon_size(x_property(first, "_NET_WM_ICON")) == std::make_pair(256L, 150L); }));

    // Listed again: a later window is in the taskbar and carries the same icon.
    windows().set_taskbar_presence(true);
    const Window later = open(page("dock-later", "Dock later", 200, 80));
    EXPECT_FALSE(has_atom(x_property(later, "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(icon_size(x_property(later, "_NET_WM_ICON")), std::make_pair(256L, 150L));

    // None: the default icon on every window.
    windows().set_app_icon(std::nullopt);
    // Both windows are asked in one condition, as each gets its icon back on its own and the two
    // may not change in the same loop step.
    EXPECT_TRUE(pump_until([&] {
        return icon_size(x_property(first, "_NET_WM_ICON")) == std::make_pair(2L, 2L) &&
               icon_size(x_property(later, "_NET_WM_ICON")) == std::make_pair(2L, 2L);
    }));
    // Off the main thread the request is refused, not delivered.
    std::thread([] {
        // The exception has to be caught on the thread that made the call, so the expectation
        // stands inside it. The join ends that thread before the windows are closed.
        EXPECT_THROW(windows().set_taskbar_presence(false), vorn::platform::WindowError);
    }).join();
    windows().close("dock-first");
    windows().close("dock-later");
}

TEST_F(Desktop, ASystemWindowIsFramedCentredAndKeptAbove) {
    auto o = page("auth", "Sign in", 440, 480);
    o.resizable = false;
    o.center = true;
    o.always_on_top = true;
    const Window w = open(o);
    // Stops here on 0: asking the server about a window that does not exist raises an X error, and
    // Xlib's default handler ends the whole program.
    ASSERT_NE(w, 0u);

    const Frame frame = x_frame(w);
    EXPECT_EQ(frame.size, (Size{440, 480}));
    // Gives (740, 300), the position expected again after center() below. The numbers need a
    // screen of exactly 1920 x 1080.
    EXPECT_EQ(frame.position, (Point{(1920 - 440) / 2, (1080 - 480) / 2}));
    // Without a window manager there is no frame: outer and inner agree with the server.
    EXPECT_EQ(windows().outer_position("auth"), frame.position);
    EXPECT_EQ(windows().inner_position("auth"), frame.position);
    EXPECT_EQ(windows().outer_size("auth"), frame.size);
    EXPECT_EQ(windows().inner_size("auth"), frame.size);
    EXPECT_EQ(windows().scale_factor("auth"), 1.0);
    EXPECT_TRUE(windows().is_visible("auth"));
    EXPECT_TRUE(has_atom(x_property(w, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));
    const auto motif = x_property(w, "_MOTIF_WM_HINTS");
    // Bit 2 of the first word says that the third word, the decorations, is meant. The check fails
    // when that word is given and is 0; a window without the property passes, as it has not asked
    // to go without a frame.
    EXPECT_FALSE(motif.size() >= 3 && (motif[0] & 2) != 0 && motif[2] == 0) << "undecorated";

    const auto monitors = windows().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].size, (Size{1920, 1080}));
    // No panel reserves space on this screen, so the work area is the whole monitor.
    EXPECT_EQ(monitors[0].work_size, (Size{1920, 1080}));
    EXPECT_EQ(windows().current_monitor("auth")->name, monitors[0].name);
    EXPECT_EQ(windows().primary_monitor()->name, monitors[0].name);

    windows().set_position("auth", 100, 60);
    EXPECT_TRUE(pump_until([&] { return x_frame(w).position == Point{100, 60}; }));
    EXPECT_EQ(windows().outer_position("auth"), (Point{100, 60}));
    windows().center("auth");
    EXPECT_TRUE(pump_until([&] { return x_frame(w).position == Point{740, 300}; }));
}

TEST_F(Desktop, EveryLoadStartsOnTheWindowsOwnRoute) {
    auto o = page("listen", "Listen", 400, 300);
    // Runs at the start of every load, before the page's own script reads the hash.
    o.init_script = "window.location.hash = '#/listen';";
    s_loads.clear();
    open(o);
    // Without the init script the reload would report "#/elsewhere", and the plain address loaded
    // further down would report an empty hash.
    windows().evaluate_script("listen", "location.hash = '#/elsewhere'; location.reload();");
    ASSERT_TRUE(pump_until([] { return s_loads.size() == 2; }));
    windows().evaluate_script("listen", "location.href = 'vorn-app://localhost/page.html';");
    ASSERT_TRUE(pump_until([] { return s_loads.size() == 3; }));
    // One load from open(), one from the reload and one from the navigation. The list was cleared
    // before the window opened, so the counts are exact.
    EXPECT_EQ(s_loads, (std::vector<std::string>{"listen #/listen", "listen #/listen", "listen #/listen"}));
}

TEST_F(Desktop, AFloatingPanelIsAnUndecoratedStickyUtilityAboveOthersThatFollowsItsParent) {
    auto main = page(vorn::platform::k_main_window, "Main", 300, 80);
    const Window main_x = open(main);
    windows().set_position(vorn::platform::k_main_window, 500, 100);

    auto listen = page("listen", "Listen", 400, 200);
    // Built hidden, so that transparency, panel type, parent and input shape are in place before
    // the window is first mapped. open() cannot be used for it, since that waits until the window
    // is viewable.
    listen.visible = false;
    listen.skip_taskbar = true;  // as the app's panels are built
    windows().create(listen);
    windows().make_transparent("listen");
    windows().make_floating_panel("listen");
    // With the main window at (500, 100) this puts the panel 100 to the left and 90 below. The
    // later checks expect that offset to be kept: main at (550, 120) means panel at (450, 210),
    // and (600, 100) means (500, 190).
    windows().set_position("listen", 400, 190);
    windows().attach_child(vorn::platform::k_main_window, "listen");
    windows().set_ignore_cursor_events("listen", true);
    windows().show("listen");
    Window w = 0;
    ASSERT_TRUE(pump_until([&] {
        w = w != 0 ? w : find_x_window("Listen");
        return w != 0 && x_frame(w).viewable;
    }));

    // 24 bits of colour and 8 of alpha.
    EXPECT_EQ(x_frame(w).depth, 32) << "an alpha channel";
    const auto motif = x_property(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE((motif[0] & 2) != 0 && motif[2] == 0) << "undecorated";
    const auto state = x_property(w, "_NET_WM_STATE");
    for (const char* s :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has_atom(state, s)) << s;
    EXPECT_TRUE(has_atom(x_property(w, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));
    EXPECT_EQ(x_property(w, "WM_TRANSIENT_FOR"), std::vector<long>{static_cast<long>(main_x)});
    XWMHints* hints = XGetWMHints(s_x, w);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input) << "panels take keyboard input";
    XFree(hints);
    // Counts the rectangles of the window's input region: none means that no click reaches it, one
    // that the region is a plain rectangle. Starting from -1 keeps a failed query from looking
    // like an empty region.
    auto input_rectangles = [&] {
        int count = -1, ordering = 0;
        XRectangle* r = XShapeGetRectangles(s_x, w, ShapeInput, &count, &ordering);
        if (r != nullptr) XFree(r);
        return count;
    };
    EXPECT_EQ(input_rectangles(), 0) << "clicks pass through";
    windows().set_ignore_cursor_events("listen", false);
    EXPECT_TRUE(pump_until([&] { return input_rectangles() == 1; }));

    // Moved by the program, then by someone else (a user's drag through the window manager).
    windows().set_position(vorn::platform::k_main_window, 550, 120);
    EXPECT_TRUE(pump_until([&] { return x_frame(w).position == Point{450, 210}; })) << x_frame(w).position.x;
    // Sent on the tests' own connection, past the window system, which can learn of the move only
    // from the server's events. The flush is needed because no call that waits for an answer
    // follows at once.
    XMoveWindow(s_x, main_x, 600, 100);
    XFlush(s_x);
    EXPECT_TRUE(pump_until([&] { return x_frame(w).position == Point{500, 190}; })) << x_frame(w).position.x;
    EXPECT_EQ(windows().outer_position("listen"), (Point{500, 190}));
    // A drag step moves by physical pixels (scale 1 here).
    windows().set_physical_position("listen", 520, 200);
    EXPECT_TRUE(pump_until([&] { return x_frame(w).position == Point{520, 200}; })) << x_frame(w).position.x;

    windows().detach_child(vorn::platform::k_main_window, "listen");
    // Detaching has to take the property away altogether; x_property then returns an empty list.
    EXPECT_TRUE(pump_until([&] { return x_property(w, "WM_TRANSIENT_FOR").empty(); }));
}

TEST_F(Desktop, OnlyTheUsersCloseIsACloseRequest) {
    open(page("permissions", "Permissions", 640, 720));
    windows().close("permissions");
    // Checked without running the loop: a close by the program has to take effect before the call
    // returns, and it is reported as destroyed with no request before it.
    EXPECT_FALSE(windows().exists("permissions"));
    EXPECT_EQ(events, std::vector<std::string>{"permissions destroyed"});

    events.clear();
    const Window w = open(page("permissions", "Permissions", 640, 720));
    ASSERT_NE(w, 0u);
    // What a window manager sends when the user presses the close button.
    XEvent e{};
    // The window manager protocol's delete message: the type is WM_PROTOCOLS, the first data word
    // names the request and the second is the time. Format 32 is what makes the words in data.l
    // the ones that are sent.
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(s_x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(s_x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is GTK here.
    XSendEvent(s_x, w, False, NoEventMask, &e);
    XFlush(s_x);
    // This close travels through the server and the GTK loop, so it is waited for, unlike the
    // direct one above. The order of events matters as well: the request comes before the
    // destruction.
    EXPECT_TRUE(pump_until([] { return !windows().exists("permissions"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"permissions close-requested", "permissions destroyed"}));
}

}  // namespace

// The HUB's own road: a fixed-size transparent window made to cover the
// screen, then hidden, shrunk to a bar, centred and shown again.
TEST_F(Desktop, AFixedSizeWindowGrowsShrinksAndCentresWhileHidden) {
    auto o = page("bar", "Bar", 1200, 800);
    o.resizable = false;
    o.transparent = true;
    o.decorations = false;
    const Window w = open(o);
    ASSERT_NE(w, 0u);

    // Not resizable binds the user, not the program: the window must still take the sizes set here
    // and below.
    windows().set_size("bar", 1920, 1080);
    windows().set_position("bar", 0, 0);
    EXPECT_TRUE(pump_until([&] { return x_frame(w).size == Size{1920, 1080}; })) << x_frame(w).size.width;

    // The four calls follow each other without running the loop, so center() has to reckon with
    // the size just asked for. 420 x 58 belongs at (750, 511); the old 1920 x 1080 would give (0,
    // 0).
    windows().hide("bar");
    windows().set_size("bar", 420, 58);
    windows().center("bar");
    windows().show("bar");
    EXPECT_TRUE(pump_until([&] {
        // One snapshot for all three conditions, so that size and position are seen to hold at the
        // same moment.
        const Frame f = x_frame(w);
        return f.viewable && f.size == Size{420, 58} && f.position == Point{(1920 - 420) / 2, (1080 - 58) / 2};
    })) << x_frame(w).size.width << "x" << x_frame(w).size.height << "+" << x_frame(w).position.x << "+"
        << x_frame(w).position.y;
}
