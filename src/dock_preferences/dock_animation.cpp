/*
 * Plays the listening animation on the app icon and puts the static icon back afterwards. Each
 * listening change draws a new number from a process-wide generation, then either starts a
 * detached thread or hands the restore to the main thread. The thread posts a frame, sleeps one
 * period and repeats until its number is no longer the latest. Frames come from an embedded strip
 * that is cut, decoded and shrunk on first use. Threads and posted work lock the app's
 * DockAnimation before they use the app pointer.
 */
#include "dock_preferences/dock_animation.hpp"

#include "core/app.hpp"
#include "dock_preferences/dock_icon.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "platform/platform.hpp"
#include "support/log.hpp"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace vorn::dock_preferences {

// Declared outside the unnamed namespace: inside it these names would be local to this file and
// would not link to the embedded arrays.
extern const unsigned char k_classic_strip[];
extern const std::size_t k_classic_strip_size;
extern const unsigned char k_night_strip[];
extern const std::size_t k_night_strip_size;

namespace {

auto log() { return support::logger("vorn::dock_preferences"); }

std::atomic<bool> g_dock_listening{false};
// Starts at 0 and is raised by one per listening change. Work that carries an older number does
// nothing when it runs.
std::atomic<std::uint64_t> g_generation{0};

bool is_current(std::uint64_t generation) { return g_generation.load() == generation; }

// Runs `work` on the main thread: at once when already there.
void on_main_thread(App& app, std::function<void()> work) {
    auto& main_thread = app.platform().main_thread();
    if (main_thread.is_current()) {
        work();
        return;
    }
    try {
        main_thread.post(std::move(work));
    } catch (const std::exception&) {
        // A lost post leaves the last icon shown.
    }
}

Pixels sub_image(const Pixels& strip, int x, int width, int height) {
    Pixels frame{width, height, strip.channels, strip.depth, {}};
    frame.data.resize(frame.row_bytes() * height);
    // Bytes per pixel, needed to turn x into a byte offset: for 8-bit RGBA, x = 256 starts 1024
    // bytes into each row. The caller keeps x + width and height inside the strip.
    const std::size_t pixel = static_cast<std::size_t>(strip.channels) * (strip.depth / 8);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.data.data() + y * frame.row_bytes(),
                    strip.data.data() + y * strip.row_bytes() + static_cast<std::size_t>(x) * pixel, frame.row_bytes());
    return frame;
}

// Main thread: one frame of the generation that posted it.
void set_dock_icon_frame(App& app, const platform::IconImage& frame, std::uint64_t generation) {
    // Checked again here because the frame may have waited in the queue while a newer call took
    // the icon over.
    if (!is_current(generation)) return;
    try {
        app.platform().windows().set_app_icon_frame(frame);
    } catch (const std::exception&) {
        // A frame that cannot be shown is skipped.
    }
}

std::vector<platform::IconImage> shrink_frames(const std::vector<std::string>& frames) {
    std::vector<platform::IconImage> icons;
    icons.reserve(frames.size());
    for (const auto& frame : frames) {
        try {
            // The result is square whatever the frame's shape, so a frame clipped at the strip's
            // edge is stretched.
            icons.push_back(
                to_icon_image(scale_box(decode_png(frame, std::nullopt), k_dock_frame_icon_side, k_dock_frame_icon_side)));
        } catch (const std::exception&) {
            // A frame that does not decode is left out.
        }
    }
    return icons;
}

// Main thread: the static icon of the stored record, unless a newer call owns the icon.
void apply_dock_icon_if_current(App& app, std::uint64_t generation) {
    if (!is_current(generation)) return;
    DockPreferences prefs;
    try {
        // Loaded when the work runs, not when it was posted, so a record stored in between is the
        // one shown.
        prefs = load_dock_preferences(app);
    } catch (const std::exception& e) {
        log()->warn("Dock icon not restored: {}", e.what());
        return;
    }
    try {
        apply_dock_icon(app, prefs);
    } catch (const std::exception& e) {
        log()->warn("Dock icon not restored: {}", e.what());
    }
}

void run_dock_animation(App* app, std::weak_ptr<DockAnimation> alive, std::string style, std::uint64_t generation) {
    // Fetched on this thread, so that a set still to be cut and shrunk does not hold up the caller
    // of apply_dock_listening.
    const auto& frames = dock_icon_frames(style);
    const std::size_t n = frames.size();
    // A set may be short or empty, as frames that fail are left out. Leaving here also keeps the
    // modulo below from dividing by zero.
    if (n == 0) return;
    for (std::uint64_t count = 0;; ++count) {
        if (!is_current(generation)) return;
        std::function<void(std::chrono::nanoseconds)> sleep;
        {
            // Held only while posting: an app that goes away meanwhile ends the thread.
            auto token = alive.lock();
            if (!token) return;
            // The pointer stays good after this thread has ended, since the sets are never
            // destroyed. With 30 frames, count 30 shows frame 0 again, after 2.4 seconds.
            const platform::IconImage* frame = &frames[count % n];
            on_main_thread(*app, [app, alive, frame, generation] {
                if (auto still = alive.lock()) set_dock_icon_frame(*app, *frame, generation);
            });
            // Copied while the token is held and called after its release, so a sleeping thread
            // does not keep the DockAnimation alive.
            sleep = token->sleep;
        }
        if (sleep) {
            sleep(k_dock_frame_period);
        } else {
            std::this_thread::sleep_for(k_dock_frame_period);  // resumes after a signal for the rest
        }
    }
}

}  // namespace

std::string_view classic_dock_strip() {
    return {reinterpret_cast<const char*>(k_classic_strip), k_classic_strip_size};
}
std::string_view night_dock_strip() { return {reinterpret_cast<const char*>(k_night_strip), k_night_strip_size}; }

std::vector<std::string> cut_dock_frames(std::string_view strip) {
    std::vector<std::string> frames;
    Pixels image;
    try {
        image = decode_png(strip, std::nullopt);
    } catch (const std::exception&) {
        return frames;
    }
    for (int i = 0; i < k_dock_frame_count; ++i) {
        const int x = k_dock_frame_side * i;
        // The last frame is clipped and frames past the edge are skipped: a strip 600 pixels wide
        // gives widths of 256, 256 and 88, then nothing.
        const int width = std::min(k_dock_frame_side, image.width - x);
        const int height = std::min(k_dock_frame_side, image.height);
        if (width <= 0 || height <= 0) continue;
        try {
            frames.push_back(encode_png(sub_image(image, x, width, height)));
        } catch (const std::exception&) {
            // A frame that does not encode is left out.
        }
    }
    return frames;
}

// The frame sets are never destroyed: a detached animation thread may still
// read them while the process exits.
const std::vector<std::string>& classic_dock_frames() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait for the finished set.
    static const auto* frames = new std::vector<std::string>(cut_dock_frames(classic_dock_strip()));
    return *frames;
}

const std::vector<std::string>& night_dock_frames() {
    static const auto* frames = new std::vector<std::string>(cut_dock_frames(night_dock_strip()));
    return *frames;
}

const std::vector<platform::IconImage>& dock_icon_frames(std::string_view style) {
    // Any style other than "night" gets the classic set.
    if (style == "night") {
        static const auto* night = new std::vector<platform::IconImage>(shrink_frames(night_dock_frames()));
        return *night;
    }
    static const auto* classic = new std::vector<platform::IconImage>(shrink_frames(classic_dock_frames()));
    return *classic;
}

bool dock_listening() { return g_dock_listening.load(std::memory_order_acquire); }
std::uint64_t dock_animation_generation() { return g_generation.load(); }

DockAnimation& dock_animation(App& app) {
    static std::mutex making;
    // The lookup and the creation share one lock, so two threads cannot both find it absent and
    // make it twice.
    std::lock_guard lock(making);
    if (app.states().has<DockAnimation>()) return app.state<DockAnimation>();
    return app.manage<DockAnimation>();
}

void apply_dock_listening(App& app, bool active) {
    // Made before the weak pointer is taken; without an object behind it, the thread and the
    // posted restore would give up at once.
    dock_animation(app);
    const auto alive = app.states().weak<DockAnimation>();
    g_dock_listening.store(active, std::memory_order_release);
    // fetch_add returns the former value, so adding one gives this call's own number: a counter at
    // 4 becomes 5, and holders of 4 stop. This happens before the slower load of the record.
    const std::uint64_t generation = g_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    DockPreferences prefs;
    try {
        prefs = load_dock_preferences(app);
    } catch (const std::exception&) {
        // The defaults, silently: the restore below reports an unreadable record.
    }
    if (!active || !prefs.visible || !prefs.animate_listen || prefs.icon_png) {
        on_main_thread(app, [target = &app, alive, generation] {
            if (auto still = alive.lock()) apply_dock_icon_if_current(*target, generation);
        });
        return;
    }
    try {
        // The thread gets its own copy of the style, because it outlives this function.
        std::thread(run_dock_animation, &app, alive, prefs.icon_style, generation).detach();
    } catch (const std::system_error& e) {
        // No thread, no animation: the static icon stays.
        log()->warn("Dock animation not started: {}", e.what());
    }
}

}  // namespace vorn::dock_preferences
