#include "platform/headless/headless_platform.hpp"

#include <algorithm>

namespace vorn::platform::headless {

HeadlessMainThread::HeadlessMainThread() : m_owner(std::this_thread::get_id()) {}

void HeadlessMainThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_all();
}

bool HeadlessMainThread::is_current() const {
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_owner;
}

void HeadlessMainThread::adopt_current_thread() {
    std::lock_guard lock(m_mutex);
    m_owner = std::this_thread::get_id();
}

std::size_t HeadlessMainThread::run_pending() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return count;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
        ++count;
    }
}

void HeadlessMainThread::run_until_quit() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || !m_queue.empty(); });
            if (m_queue.empty()) {
                m_quit = false;
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

void HeadlessMainThread::quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

void HeadlessWindowSystem::record(const std::string& call, const std::string& label) {
    m_calls.push_back(call + " " + label);
    auto it = m_failures.find(call + " " + label);
    if (it != m_failures.end() && it->second > 0) {
        --it->second;
        throw WindowError(call + " failed for " + label);
    }
}

HeadlessWindow& HeadlessWindowSystem::get(const std::string& label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) throw WindowError("window not found: " + label);
    return it->second;
}

void HeadlessWindowSystem::create(const WindowOptions& options) {
    std::lock_guard lock(m_mutex);
    record("create", options.label);
    if (options.label.empty()) throw WindowError("a window needs a label");
    if (m_windows.count(options.label) != 0)
        throw WindowError("a window with label `" + options.label + "` already exists");
    HeadlessWindow w;
    w.options = options;
    w.visible = options.visible;
    m_windows.emplace(options.label, std::move(w));
}

bool HeadlessWindowSystem::exists(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    return m_windows.count(label) != 0;
}

std::vector<std::string> HeadlessWindowSystem::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [label, _] : m_windows) out.push_back(label);
    return out;
}

void HeadlessWindowSystem::show(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("show", label);
    get(label).visible = true;
}

void HeadlessWindowSystem::hide(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("hide", label);
    get(label).visible = false;
}

void HeadlessWindowSystem::focus(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("focus", label);
    for (auto& [l, w] : m_windows) w.focused = false;
    get(label).focused = true;
}

void HeadlessWindowSystem::close(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("close", label);
    get(label);
    m_windows.erase(label);
}

void HeadlessWindowSystem::evaluate_script(const std::string& label, const std::string& script) {
    std::lock_guard lock(m_mutex);
    get(label).scripts.push_back(script);
}

std::optional<HeadlessWindow> HeadlessWindowSystem::window(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> HeadlessWindowSystem::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void HeadlessWindowSystem::fail_next(const std::string& call, const std::string& label) {
    std::lock_guard lock(m_mutex);
    ++m_failures[call + " " + label];
}

void HeadlessOpener::open_url(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
}

std::vector<std::string> HeadlessOpener::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

bool HeadlessSingleInstance::acquire(const std::vector<std::string>&, SecondLaunch on_second_launch) {
    m_on_second_launch = std::move(on_second_launch);
    return true;
}

void HeadlessSingleInstance::launch_again(std::vector<std::string> args, std::string cwd) {
    if (m_on_second_launch) m_on_second_launch(std::move(args), std::move(cwd));
}

int HeadlessPlatform::run(std::function<void()> on_ready) {
    m_main_thread.adopt_current_thread();
    m_main_thread.post(std::move(on_ready));
    m_main_thread.run_until_quit();
    return 0;
}

void HeadlessPlatform::deliver_message(const std::string& label, std::string message,
                                       std::function<void(std::string)> reply) {
    m_host.on_message(label, true, std::move(message), std::move(reply));
}

}  // namespace vorn::platform::headless
