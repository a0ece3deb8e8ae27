#pragma once

#include "platform/icon_image.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::dock_preferences {

// The listening animation: while Listen is listening, the window icon plays
// the eclipse (the dot slides across the ring and back), 30 frames, one every
// 80 ms, from a detached thread per start. A process-wide generation ends the
// thread and drops frames already posted once a newer call owns the icon.

inline constexpr int k_dock_frame_count = 30;
inline constexpr int k_dock_frame_side = 256;
inline constexpr std::chrono::nanoseconds k_dock_frame_period{80'000'000};
// Frames go to the windows at this size: 256-pixel frames on five windows
// 12.5 times a second would push some 16 MB/s through the X connection.
inline constexpr int k_dock_frame_icon_side = 64;

// The embedded strips (7680 x 256 RGBA PNG each).
std::string_view classic_dock_strip();
std::string_view night_dock_strip();

// The strip cut into PNG frames of 256 x 256 (clipped at the strip's edge);
// empty when the strip does not decode, a frame that does not encode left out.
std::vector<std::string> cut_dock_frames(std::string_view strip);
// Each set is cut once per process, on first use, and read-only afterwards.
const std::vector<std::string>& classic_dock_frames();
const std::vector<std::string>& night_dock_frames();
// The same frames shrunk to the icon size, ready for the windows: also cut
// once per process, so a frame shown costs no decode.
const std::vector<platform::IconImage>& dock_icon_frames(std::string_view style);

// Whether Listen last reported listening (written with release ordering).
bool dock_listening();
std::uint64_t dock_animation_generation();

// The app's side of the animation: its threads hold this weakly, so an app
// that goes away ends them; the sleep between frames is the tests' to replace.
struct DockAnimation {
    static constexpr std::string_view k_name = "DockAnimation";
    std::function<void(std::chrono::nanoseconds)> sleep;
};
// Made on first use.
DockAnimation& dock_animation(App& app);

// Starts or stops the animation for the stored record: a new generation, then
// either a thread that posts frames or, when nothing animates (not active,
// not visible, animation off, a custom icon), the static icon put back. Any
// thread; on the main thread the restore runs before this returns.
void apply_dock_listening(App& app, bool active);

}  // namespace vorn::dock_preferences
