#pragma once

#include "platform/headless/secret_store_memory.hpp"
#include "platform/platform.hpp"

#include <condition_variable>
#include <deque>
#include <map>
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
    // Makes the calling thread the main thread (a test's or the probe's loop).
    void adopt_current_thread();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    std::thread::id m_owner;
};

struct HeadlessWindow {
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    std::vector<std::string> scripts;  // evaluated after creation, in order
};

// Windows in memory: tests look at them and at the calls made, in order.
class HeadlessWindowSystem final : public WindowSystem {
public:
    void create(const WindowOptions& options) override;
    bool exists(const std::string& label) const override;
    std::vector<std::string> labels() const override;
    void show(const std::string& label) override;
    void hide(const std::string& label) override;
    void focus(const std::string& label) override;
    void close(const std::string& label) override;
    void evaluate_script(const std::string& label, const std::string& script) override;

    std::optional<HeadlessWindow> window(const std::string& label) const;
    std::vector<std::string> calls() const;  // "create main", "show main", ...
    // The next call of this kind on this label fails with WindowError.
    void fail_next(const std::string& call, const std::string& label);

private:
    HeadlessWindow& get(const std::string& label);
    void record(const std::string& call, const std::string& label);

    mutable std::mutex m_mutex;
    std::map<std::string, HeadlessWindow> m_windows;
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_failures;
};

class HeadlessOpener final : public Opener {
public:
    void open_url(const std::string& url) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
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

    void install_web_host(WebHost host) override { m_host = std::move(host); }
    int run(std::function<void()> on_ready) override;
    void quit() override { m_main_thread.quit(); }

    // A page of `label` posting one bridge message; the reply comes back through `reply`.
    void deliver_message(const std::string& label, std::string message, std::function<void(std::string)> reply);
    const WebHost& web_host() const { return m_host; }

private:
    HeadlessMainThread m_main_thread;
    HeadlessWindowSystem m_windows;
    HeadlessOpener m_opener;
    HeadlessSingleInstance m_single_instance;
    MemorySecretStore m_secrets;
    WebHost m_host;
};

}  // namespace vorn::platform::headless
