#include "dock_preferences/dock_animation.hpp"

#include "dock_fixture.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "support/base64.hpp"

#include <condition_variable>
#include <mutex>

namespace vorn::dock_preferences {
namespace {

using namespace testing;

// The dot's left edge in each frame of both strips, as the artwork lays it out.
constexpr std::array<int, 30> k_dot_left{144, 144, 144, 143, 137, 127, 113, 98, 81, 64, 48, 34, 23, 16, 14,
                                         14,  14,  14,  15,  23,  35,  51,  69, 89, 107, 123, 135, 143, 144, 144};
constexpr int k_dot_width = 98;
constexpr int k_ring_left = 38;  // the ring's outer edge on the middle row

// Reads the dot's left edge on the middle row: the run of mark pixels that
// holds the dot starts at its left edge, unless it has merged with the ring's
// left stroke, and then it ends at the dot's right edge.
int dot_left(const Pixels& frame, bool night) {
    const int y = 128;
    auto mark = [&](int x) {
        const std::uint8_t v = frame.data[(static_cast<std::size_t>(y) * frame.width + x) * 4];
        return night ? v > 136 : v < 136;
    };
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < frame.width; ++x) {
        if (!mark(x)) continue;
        int end = x;
        while (end + 1 < frame.width && mark(end + 1)) ++end;
        runs.emplace_back(x, end);
        x = end;
    }
    // The dot's run is the longest one.
    auto longest = std::max_element(runs.begin(), runs.end(), [](auto a, auto b) {
        return a.second - a.first < b.second - b.first;
    });
    if (longest == runs.end()) return -1;
    return longest->first == k_ring_left ? longest->second - (k_dot_width - 1) : longest->first;
}

TEST(DockFrames, BothStripsCutIntoThirtyFramesWithTheDotWhereTheLayoutPutsIt) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "classic");
        const auto& frames = night ? night_dock_frames() : classic_dock_frames();
        ASSERT_EQ(frames.size(), 30u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const Pixels frame = decode_png(frames[i], std::nullopt);
            EXPECT_EQ(frame.width, 256);
            EXPECT_EQ(frame.height, 256);
            EXPECT_EQ(frame.channels, 4);
            EXPECT_EQ(frame.depth, 8);
            EXPECT_EQ(dot_left(frame, night), k_dot_left[i]);
            // Transparent corners, the tile's colour inside.
            EXPECT_EQ(frame.data[3], 0);
            EXPECT_EQ(frame.data[(128 * 256 + 8) * 4], night ? 17 : 255);
        }
    }
    // The same cut each time; a strip that does not decode gives no frames,
    // a short one frames clipped at its edge.
    EXPECT_EQ(&classic_dock_frames(), &classic_dock_frames());
    EXPECT_TRUE(cut_dock_frames("not a png").empty());
    const auto short_strip = cut_dock_frames(encode_png(solid(300, 10, 4)));
    ASSERT_EQ(short_strip.size(), 2u);
    EXPECT_EQ(decode_png(short_strip[1], std::nullopt).width, 44);
}

// The sleep between frames, stepped by the test: each frame waits for one
// step (or gives up after a while, so no thread outlives a failed test long).
struct Steps {
    std::mutex mutex;
    std::condition_variable wake;
    int allowed = 0;
    int sleeps = 0;

    void step(int n = 1) {
        std::lock_guard lock(mutex);
        allowed += n;
        wake.notify_all();
    }
    int slept() {
        std::lock_guard lock(mutex);
        return sleeps;
    }
};

struct AnimationEnv : DockEnv {
    explicit AnimationEnv(std::filesystem::path data) : DockEnv(std::move(data)) {
        dock_animation(app).sleep = [steps = steps](std::chrono::nanoseconds period) {
            EXPECT_EQ(period, std::chrono::nanoseconds(80'000'000));
            std::unique_lock lock(steps->mutex);
            ++steps->sleeps;
            steps->wake.wait_for(lock, 10s, [&] { return steps->allowed > 0; });
            if (steps->allowed > 0) --steps->allowed;
        };
    }
    // Every thread of the test sees a newer generation when it wakes, and ends.
    ~AnimationEnv() {
        apply_dock_listening(app, false);
        steps->step(1000);
    }

    // Runs what reaches the main thread until `count` icons were set, or 10 s.
    bool icons_reach(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (platform.windows().icon_history().size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            platform.main_thread().run_pending();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::shared_ptr<Steps> steps = std::make_shared<Steps>();
};

platform::IconImage frame_icon(const std::vector<std::string>& frames, std::size_t i) {
    return to_icon_image(scale_box(decode_png(frames[i % frames.size()], std::nullopt), 64, 64));
}

TEST(DockAnimation, FramesCycleThroughTheStripAtTheIconSize) {
    TempDir dir;
    AnimationEnv env(dir.path);
    env.store(R"({"iconStyle":"night"})");
    apply_dock_listening(env.app, true);
    EXPECT_TRUE(dock_listening());
    for (std::size_t i = 0; i < 32; ++i) {
        ASSERT_TRUE(env.icons_reach(i + 1)) << "frame " << i;
        EXPECT_EQ(env.platform.windows().icon_history().back(), frame_icon(night_dock_frames(), i)) << "frame " << i;
        env.steps->step();
    }
    // Stopped: the static night icon (frame 0 at full size) comes back at once.
    apply_dock_listening(env.app, false);
    const auto history = env.platform.windows().icon_history();
    EXPECT_EQ(history.back()->width, 256);
    env.steps->step(2);
    std::this_thread::sleep_for(50ms);
    env.platform.main_thread().run_pending();
    EXPECT_EQ(env.platform.windows().icon_history().size(), history.size());
}

TEST(DockAnimation, ASecondStartOwnsTheIconAndTheFirstThreadEnds) {
    TempDir dir;
    AnimationEnv env(dir.path);
    apply_dock_listening(env.app, true);
    // Both threads post their first frame before the test runs the main thread.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (env.steps->slept() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    apply_dock_listening(env.app, true);
    while (env.steps->slept() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    env.platform.main_thread().run_pending();
    // The first thread's frame is dropped: one icon, from the second generation.
    EXPECT_EQ(env.platform.windows().icon_history().size(), 1u);
    env.steps->step(2);
    ASSERT_TRUE(env.icons_reach(2));
    const auto history = env.platform.windows().icon_history();
    for (std::size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i], frame_icon(classic_dock_frames(), i)) << i;
    // Stopped: the static icon, and no thread sleeps any more.
    apply_dock_listening(env.app, false);
    EXPECT_EQ(env.platform.windows().icon_history().back(), std::nullopt);
    env.steps->step(100);
    std::this_thread::sleep_for(100ms);
    const int slept = env.steps->slept();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(env.steps->slept(), slept);
}

TEST(DockAnimation, NothingAnimatesWhenHiddenOffOrWithACustomIcon) {
    const std::string icon = support::base64_encode(encode_png(solid(4, 4, 4)));
    for (const std::string& stored :
         {std::string(R"({"visible":false})"), std::string(R"({"animateListen":false,"iconStyle":"night"})"),
          R"({"iconPng":")" + icon + R"("})"}) {
        SCOPED_TRACE(stored);
        TempDir dir;
        AnimationEnv env(dir.path);
        env.store(stored);
        // Through the command, from the dispatcher: the static icon goes back.
        EXPECT_EQ(env.call("set_dock_listening", {{"active", true}}), "null");
        env.platform.main_thread().run_pending();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(env.steps->slept(), 0);
        const auto history = env.platform.windows().icon_history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history.back().has_value(), stored.find("visible") == std::string::npos);
    }
}

TEST(DockAnimation, PreferenceChangesWhileListeningRestartOrStopTheAnimation) {
    TempDir dir;
    AnimationEnv env(dir.path);
    apply_dock_listening(env.app, true);
    ASSERT_TRUE(env.icons_reach(1));
    // Animation off: stopped at once, the static icon shown.
    env.call("update_dock_preferences", {{"animateListen", false}});
    EXPECT_EQ(env.platform.windows().icon_history().back(), std::nullopt);
    const std::size_t after_stop = env.platform.windows().icon_history().size();
    env.steps->step(5);
    std::this_thread::sleep_for(50ms);
    env.platform.main_thread().run_pending();
    EXPECT_EQ(env.platform.windows().icon_history().size(), after_stop);
    // On again: it starts, now in the night style.
    env.call("update_dock_preferences", {{"animateListen", true}, {"iconStyle", "night"}});
    ASSERT_TRUE(env.icons_reach(after_stop + 2));
    // The new static icon first, then the night frames from the start.
    EXPECT_EQ(env.platform.windows().icon_history()[after_stop]->width, 256);
    EXPECT_EQ(env.platform.windows().icon_history()[after_stop + 1], frame_icon(night_dock_frames(), 0));
    apply_dock_listening(env.app, false);
}

TEST(DockAnimation, AThreadEndsWithItsApp) {
    auto steps = std::make_shared<Steps>();
    {
        TempDir dir;
        AnimationEnv env(dir.path);
        dock_animation(env.app).sleep = [steps](std::chrono::nanoseconds) {
            std::unique_lock lock(steps->mutex);
            ++steps->sleeps;
            steps->wake.wait_for(lock, 10s, [&] { return steps->allowed > 0; });
        };
        apply_dock_listening(env.app, true);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (steps->slept() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    }
    // The app is gone: the thread wakes, finds no app and ends without sleeping again.
    steps->step(100);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(steps->slept(), 1);
}

}  // namespace
}  // namespace vorn::dock_preferences
