#pragma once

#include "platform/headless/fake_global_hotkeys.hpp"
#include "platform/headless/fake_cursor_control.hpp"
#include "platform/headless/fake_screen_source.hpp"
#include "platform/headless/scripted_audio_input.hpp"
#include "platform/headless/secret_store_memory.hpp"
#include "platform/platform.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vorn::platform::headless {

// Work posted here runs when the owner thread calls run() or run_pending().
class HeadlessMainThread final : public MainThread {
public:
    HeadlessMainThread();
    void post(std::function<void()> work) override;
    bool is_current() const override;

    // Runs what is queued now (and what that work posts), then returns the count run.
    std::size_t run_pending();
    // Runs posted work until quit(); blocks while the queue is empty.
    void run_until_quit();
    void quit();
    // Whether quit() was called at any time, for tests that only pump run_pending().
    bool quit_requested() const;
    // Makes the calling thread the main thread (a test's or the probe's loop).
    void adopt_current_thread();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    bool m_quit_requested = false;
    std::thread::id m_owner;
};

struct HeadlessWindow {
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    std::vector<std::string> scripts;  // evaluated after creation, in order

    // The frame in physical pixels. There is no title bar: the outer and the
    // inner rectangle are the same.
    Point position;
    Size size;
    double scale_factor = 1.0;
    std::string parent;                 // empty when not attached
    std::vector<std::string> children;  // in the order they were attached

    bool floating_panel = false;
    bool transparent = false;  // from the options, or make_transparent
    std::optional<std::array<double, 3>> solid_background;
    bool ignore_cursor_events = false;
    // Where the app's taskbar presence and icon leave this window.
    bool in_taskbar = true;
    std::optional<IconImage> icon;
};

// Windows in memory: tests look at them and at the calls made, in order.
//
// `calls()` lists every call that changes a window, in the order made, as
// "<call> <label>" followed by its values where they matter:
//   "create main", "show main", "hide main", "focus main", "close main",
//   "center main", "start_dragging main", "make_floating_panel main",
//   "make_transparent main", "set_solid_background main" (the colour is in the
//   window's state), "reapply_space_behavior main",
//   "set_position main 10,20" and "set_size main 1200,800" (logical values as given),
//   "set_physical_position main 20,40" (pixels),
//   "set_ignore_cursor_events main true", "attach_child main listen" and
//   "detach_child main listen" (parent, then child), and the app-wide
//   "set_taskbar_presence true" and "set_app_icon 64x64" or "set_app_icon none".
// Queries (geometry, monitors, visibility) and user actions are not listed.
//
// `fail_next(call, label)` makes the next call of that kind on that label
// throw WindowError "<call> failed for <label>", queries included
// ("outer_size", "scale_factor", "current_monitor", "is_visible", ...). For
// attach_child and detach_child the label is the parent's; for the app-wide
// calls it is the value ("set_taskbar_presence", "false").
//
// Every change that a real desktop would report raises its event after the
// call returns from its own bookkeeping: set_position "moved" (for the
// attached children too), set_size "resized", focus "focus_changed" for the
// window that lost focus and the one that gained it, close "destroyed".
class HeadlessWindowSystem final : public WindowSystem {
public:
    // With a main thread, a debug build checks that the calls come from it,
    // as the desktop's window system does.
    explicit HeadlessWindowSystem(const MainThread* main_thread = nullptr);

    void create(const WindowOptions& options) override;
    bool exists(const std::string& label) const override;
    std::vector<std::string> labels() const override;
    void show(const std::string& label) override;
    void hide(const std::string& label) override;
    void focus(const std::string& label) override;
    void close(const std::string& label) override;
    bool is_visible(const std::string& label) const override;
    std::string title(const std::string& label) const override;
    void evaluate_script(const std::string& label, const std::string& script) override;

    Point outer_position(const std::string& label) const override;
    Size outer_size(const std::string& label) const override;
    Point inner_position(const std::string& label) const override;
    Size inner_size(const std::string& label) const override;
    double scale_factor(const std::string& label) const override;
    void set_position(const std::string& label, double x, double y) override;
    void set_physical_position(const std::string& label, int x, int y) override;
    void set_size(const std::string& label, double width, double height) override;
    void center(const std::string& label) override;
    std::optional<Monitor> current_monitor(const std::string& label) const override;
    std::optional<Monitor> primary_monitor() const override;
    std::vector<Monitor> monitors() const override;
    void start_dragging(const std::string& label) override;

    void attach_child(const std::string& parent, const std::string& child) override;
    void detach_child(const std::string& parent, const std::string& child) override;

    void make_floating_panel(const std::string& label) override;
    void make_transparent(const std::string& label) override;
    void set_solid_background(const std::string& label, double red, double green, double blue) override;
    void reapply_space_behavior(const std::string& label) override;
    void set_ignore_cursor_events(const std::string& label, bool ignore) override;

    void set_taskbar_presence(bool listed) override;
    void set_app_icon(const std::optional<IconImage>& icon) override;

    void set_event_handler(std::function<void(const WindowEvent&)> handler) override;

    std::optional<HeadlessWindow> window(const std::string& label) const;
    bool taskbar_listed() const;
    // The custom icon set last, none when the default one is shown.
    std::optional<IconImage> app_icon() const;
    // Every set_app_icon, oldest first (the newest 256).
    std::vector<std::optional<IconImage>> icon_history() const;
    // The shell's default window icon (from its web host).
    void set_default_icon(std::optional<IconImage> icon);
    std::vector<std::string> calls() const;
    void fail_next(const std::string& call, const std::string& label);

    // The desktop as a test wants it. The first monitor is the primary one;
    // by default there is one 1920x1080 screen at scale 1 whose top 25 pixels
    // are taken by a panel.
    void set_monitors(std::vector<Monitor> monitors);
    // Keeps the window's logical frame: its physical frame is scaled with it.
    void set_scale_factor(const std::string& label, double scale);

    // What the user does: not listed in calls(), raising the events the
    // desktop would. A close request is sent to the handler, then the window
    // closes (unless the handler closed it already).
    void user_close(const std::string& label);
    void set_focus_from_user(const std::string& label);
    // Moves the window's frame to a physical point, with its attached children.
    void user_move(const std::string& label, Point position);

private:
    HeadlessWindow& get(const std::string& label);
    const HeadlessWindow& get(const std::string& label) const;
    void record(std::string call, const std::string& label, const std::string& values = {});
    void check_failure(const std::string& call, const std::string& label) const;
    void move_frame(const std::string& label, Point position, std::vector<WindowEvent>& events);
    void give_focus(const std::string& label, std::vector<WindowEvent>& events);
    void remove(const std::string& label, std::vector<WindowEvent>& events);
    std::optional<Monitor> monitor_of(const HeadlessWindow& window) const;
    // Sends the events gathered by a call once the lock is released, so
    // handlers may call back in.
    void raise(std::vector<WindowEvent> events);
    void check_thread(const char* call) const;

    const MainThread* m_main_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, HeadlessWindow> m_windows;
    std::vector<std::string> m_calls;
    mutable std::map<std::string, int> m_failures;
    std::vector<Monitor> m_monitors;
    std::function<void(const WindowEvent&)> m_handler;
    bool m_listed = true;
    std::optional<IconImage> m_app_icon;
    std::optional<IconImage> m_default_icon;
    std::deque<std::optional<IconImage>> m_icon_history;
};

class HeadlessOpener final : public Opener {
public:
    void open_url(const std::string& url) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

// Answers each file-open request with the next scripted choice; cancels
// when none is left.
class HeadlessDialogs final : public Dialogs {
public:
    std::optional<std::vector<std::string>> open_files(const OpenFileRequest& request) override;
    void script_open(std::optional<std::vector<std::string>> choice);
    std::vector<OpenFileRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<std::vector<std::string>>> m_choices;
    std::vector<OpenFileRequest> m_requests;
};

class HeadlessSingleInstance final : public SingleInstance {
public:
    bool acquire(const std::vector<std::string>&, SecondLaunch on_second_launch) override;
    // Simulates a later launch of the program.
    void launch_again(std::vector<std::string> args, std::string cwd);

private:
    SecondLaunch m_on_second_launch;
};

class HeadlessPlatform final : public Platform {
public:
    HeadlessMainThread& main_thread() override { return m_main_thread; }
    HeadlessWindowSystem& windows() override { return m_windows; }
    HeadlessOpener& opener() override { return m_opener; }
    HeadlessSingleInstance& single_instance() override { return m_single_instance; }
    MemorySecretStore& secrets() override { return m_secrets; }
    ScriptedAudioInput& audio_input() override { return m_audio_input; }
    FakeGlobalHotkeys& global_hotkeys() override { return m_hotkeys; }
    FakeCursorControl& cursor() override { return m_cursor; }
    ScreenSource& screens() override { return m_screen_source ? *m_screen_source : m_fake_screens; }

    // The fake monitors, unless another source was put in their place.
    FakeScreenSource& fake_screens() { return m_fake_screens; }
    // A real display's monitors for a headless core (the probe on X11).
    void use_screen_source(std::unique_ptr<ScreenSource> source) { m_screen_source = std::move(source); }
    HeadlessDialogs& dialogs() override { return m_dialogs; }

    void install_web_host(WebHost host) override {
        m_windows.set_default_icon(host.default_icon);
        m_host = std::move(host);
    }
    int run(std::function<void()> on_ready) override;
    void quit() override { m_main_thread.quit(); }

    // A page of `label` posting one bridge message; the reply comes back through `reply`.
    void deliver_message(const std::string& label, std::string message, std::function<void(std::string)> reply);
    const WebHost& web_host() const { return m_host; }

private:
    HeadlessMainThread m_main_thread;
    HeadlessWindowSystem m_windows{&m_main_thread};
    HeadlessOpener m_opener;
    HeadlessSingleInstance m_single_instance;
    MemorySecretStore m_secrets;
    ScriptedAudioInput m_audio_input;
    FakeGlobalHotkeys m_hotkeys;
    FakeCursorControl m_cursor;
    FakeScreenSource m_fake_screens;
    std::unique_ptr<ScreenSource> m_screen_source;
    HeadlessDialogs m_dialogs;
    WebHost m_host;
};

}  // namespace vorn::platform::headless
