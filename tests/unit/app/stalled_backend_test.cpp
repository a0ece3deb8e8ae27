#include "app/app_root.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "services/test_services.hpp"
#include "shell/assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace vorn::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_services::Reply;

// Temporary XDG folders, so the core's files and its single-instance socket stay here.
struct TempHome {
    std::filesystem::path path;
    TempHome() {
        char pattern[] = "/tmp/vorn-stalled-XXXXXX";
        path = ::mkdtemp(pattern);
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const auto dir = path / name;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            ::setenv(name, dir.c_str(), 1);
        }
    }
    ~TempHome() { std::filesystem::remove_all(path); }
};

// Answers by name, with the moment each came.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> replies;

    std::function<void(std::string)> to(std::string name) {
        return [this, name](std::string reply) {
            std::lock_guard lock(mutex);
            replies[name] = std::move(reply);
            changed.notify_all();
        };
    }
    bool wait_for(const std::vector<std::string>& names, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            return std::all_of(names.begin(), names.end(), [&](const auto& n) { return replies.count(n) != 0; });
        });
    }
    std::size_t count_prefix(const std::string& prefix) {
        std::lock_guard lock(mutex);
        return std::count_if(replies.begin(), replies.end(), [&](const auto& r) { return r.first.starts_with(prefix); });
    }
};

// A backend that accepts and stays silent: 20 chat streams (no time limit) and
// 20 token checks (10 s each) are open, and commands that need no network still
// answer at once; quitting with all of them open does not wait for the network.
TEST(StalledBackend, OpenTransfersHoldNoCommandAndQuitEndsThem) {
    TempHome home;
    test_services::TestServices services;
    services.script("POST", "/api/ai/openai/stream", Reply{.stall = true});
    services.script("GET", "/api/auth/get-session", Reply{.stall = true});
    ::setenv("VORN_API_URL_DEV", services.base_url().c_str(), 1);

    static const shell::AssetTable no_assets{shell::AssetTableData{}};
    platform::headless::HeadlessPlatform platform;
    auto root = std::make_unique<AppRoot>(platform, no_assets, std::vector<std::string>{"vorn"},
                                       AppPaths{home.path / "XDG_DATA_HOME" / "com.vorn.app", home.path});
    Answers answers;
    std::thread watcher;
    std::optional<std::chrono::milliseconds> quick_answers;
    bool all_stalled_open = false;

    root->run([&] {
        auto send = [&](const std::string& name, const std::string& message) {
            root->shell().on_page_message(platform::k_main_window, message, answers.to(name));
        };
        for (int i = 0; i < 20; ++i) {
            send("chat-" + std::to_string(i),
                 R"({"cmd":"stream_chat","args":{"messages":[{"role":"user","content":"q"}],"token":"test-token"}})");
            send("token-" + std::to_string(i), R"({"cmd":"validate_token","args":{"token":"test-token"}})");
        }
        watcher = std::thread([&] {
            // Every stalled request has reached the server before the quick ones go.
            const bool arrived = services.wait_for_requests("/api/ai/openai/stream", 20, 30s) &&
                                 services.wait_for_requests("/api/auth/get-session", 20, 30s);
            const auto asked = Clock::now();
            platform.main_thread().post([&] {
                root->shell().on_page_message(platform::k_main_window, R"({"cmd":"get_auth_state","args":{}})",
                                              answers.to("get_auth_state"));
                root->shell().on_page_message(platform::k_main_window, R"({"cmd":"get_version"})",
                                              answers.to("get_version"));
            });
            // The token checks' own limit is 10 s: a quick answer did not wait behind them.
            if (arrived && answers.wait_for({"get_auth_state", "get_version"}, 8s))
                quick_answers = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            all_stalled_open = answers.count_prefix("chat-") == 0 && answers.count_prefix("token-") == 0;
            platform.main_thread().post([&] { platform.quit(); });
        });
    });
    watcher.join();

    // Not an ASSERT: the core must go before `answers`, which its transfers still answer.
    EXPECT_TRUE(quick_answers) << "get_auth_state or get_version waited behind the stalled requests";
    EXPECT_TRUE(all_stalled_open) << "the stalls lasted while the quick commands answered";
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_TRUE(answers.replies["get_version"].starts_with(R"({"ok":)")) << answers.replies["get_version"];
        EXPECT_TRUE(answers.replies["get_auth_state"].starts_with(R"({"ok":)")) << answers.replies["get_auth_state"];
    }

    // Quitting cancels the 40 open transfers instead of waiting for the server.
    const auto quitting = Clock::now();
    root.reset();
    const auto quit_took = Clock::now() - quitting;
    EXPECT_LT(quit_took, 5s) << "the runtime waited for the network at quit";
    ::unsetenv("VORN_API_URL_DEV");
}

}  // namespace
}  // namespace vorn::app
