/*
 * Paints test pictures, builds fake screens from a short text and serves them as monitors to
 * capture. `parse_fake_screens` cuts the text into items and has `quadrant_screen` paint each one
 * through `paint_image`; `FakeScreenSource` then lists the monitors and hands out copies of their
 * images. Its mutex guards the screens, the injected failures and the grab count, while the grab
 * hook runs outside it.
 */
#include "platform/headless/fake_screen_source.hpp"

#include <charconv>
#include <stdexcept>

namespace vorn::platform::headless {
namespace {

// Extra bytes at the end of each row, so code that takes width * 4 for the stride shows itself: a
// row 100 pixels wide takes 416 bytes, not 400.
constexpr std::size_t k_row_padding = 16;

std::uint32_t parse_number(std::string_view text, std::string_view spec) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12a" stops early, "-5" has no digit to start with, and a
    // number past 32 bits sets `ec`. `spec` is there just for the error text.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("bad screen \"" + std::string(spec) + "\": expected ID:WIDTHxHEIGHT[*][=NAME]");
    return value;
}

}  // namespace

ScreenImage paint_image(std::uint32_t width, std::uint32_t height,
                        const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour_at) {
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.stride = static_cast<std::size_t>(width) * 4 + k_row_padding;
    image.pixels.assign(image.stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.pixels.data() + y * image.stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb c = colour_at(x, y);
            // Bytes go blue, green, red, alpha, so the colour {200, 40, 40} is stored as 40, 40,
            // 200, 255.
            row[x * 4] = c[2];
            row[x * 4 + 1] = c[1];
            row[x * 4 + 2] = c[0];
            row[x * 4 + 3] = 0xFF;
        }
    }
    return image;
}

FakeScreen quadrant_screen(std::uint32_t id, std::uint32_t width, std::uint32_t height, bool primary,
                           std::string name) {
    const std::uint32_t half_w = width / 2;
    const std::uint32_t half_h = height / 2;
    FakeScreen screen;
    screen.monitor = {id, std::move(name), 0, 0, width, height, primary};
    screen.image = paint_image(width, height, [&](std::uint32_t x, std::uint32_t y) {
        // The lower half adds 2 and the right half adds 1 to the index. With a width of 5 the
        // split is at 2: columns 0 and 1 are left, 2 to 4 are right.
        return k_quadrant_colours[(y >= half_h ? 2 : 0) + (x >= half_w ? 1 : 0)];
    });
    return screen;
}

std::vector<FakeScreen> parse_fake_screens(std::string_view spec) {
    std::vector<FakeScreen> screens;
    int next_x = 0;
    while (!spec.empty()) {
        const auto comma = spec.find(',');
        const std::string_view item = spec.substr(0, comma);
        // A comma at the very end leaves nothing to parse and is accepted, while an empty item
        // before another one is refused below as a bad screen.
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);

        std::string_view rest = item;
        std::optional<std::string> name;
        // The name is cut off first, so a '*', ':' or 'x' inside it is not taken for part of the
        // size. A comma still ends the item, so a name cannot hold one.
        if (auto eq = rest.find('='); eq != std::string_view::npos) {
            name = std::string(rest.substr(eq + 1));
            rest = rest.substr(0, eq);
        }
        const bool primary = rest.ends_with('*');
        if (primary) rest.remove_suffix(1);
        const auto colon = rest.find(':');
        const auto times = rest.find('x', colon == std::string_view::npos ? 0 : colon);
        if (colon == std::string_view::npos || times == std::string_view::npos)
            throw std::invalid_argument("bad screen \"" + std::string(item) + "\": expected ID:WIDTHxHEIGHT[*][=NAME]");
        const auto id = parse_number(rest.substr(0, colon), item);
        const auto width = parse_number(rest.substr(colon + 1, times - colon - 1), item);
        const auto height = parse_number(rest.substr(times + 1), item);
        // Both limits are included. Checking before the painting keeps one picture to about 1 GiB
        // at most.
        if (width == 0 || height == 0 || width > 16384 || height > 16384)
            throw std::invalid_argument("bad screen \"" + std::string(item) + "\": sizes are 1 to 16384");
        // "=" with nothing after it gives an empty name; the "Unknown Monitor" text is used when
        // there is no "=" at all.
        auto screen = quadrant_screen(id, width, height, primary, name.value_or("Unknown Monitor " + std::to_string(id)));
        screen.monitor.x = next_x;
        // Widths add up from left to right: after a first screen 2560 wide, the second starts at x
        // = 2560.
        next_x += static_cast<int>(width);
        screens.push_back(std::move(screen));
    }
    if (screens.empty()) throw std::invalid_argument("no screen given");
    return screens;
}

FakeScreenSource::FakeScreenSource() { m_screens.push_back(quadrant_screen(1, 1920, 1080, true, "Headless")); }

std::vector<ScreenMonitor> FakeScreenSource::monitors() {
    std::lock_guard lock(m_mutex);
    if (m_listing_failure) throw ScreenError(*m_listing_failure);
    std::vector<ScreenMonitor> list;
    for (const auto& s : m_screens) list.push_back(s.monitor);
    return list;
}

ScreenImage FakeScreenSource::grab(const ScreenMonitor& monitor) {
    std::function<void(const ScreenMonitor&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_hook;
    }
    // The hook runs before the screens and failures are looked at, so what it changes, such as the
    // list of screens, already counts for this grab.
    if (hook) hook(monitor);
    std::lock_guard lock(m_mutex);
    // Failed grabs are counted as well.
    ++m_grabs;
    if (m_grab_failure) {
        std::string text = std::move(*m_grab_failure);
        // A moved-from optional still holds a value, so without the reset the following grabs
        // would fail too.
        m_grab_failure.reset();
        throw ScreenError(text);
    }
    for (const auto& s : m_screens) {
        if (s.monitor.id != monitor.id) continue;
        ScreenImage image = s.image;
        if (m_short_grab) {
            m_short_grab = false;
            // `height` keeps its value while the last row's bytes go: a 1080-row image arrives
            // with the bytes of 1079 rows. The stored picture stays whole, since `image` is a
            // copy.
            image.pixels.resize(image.stride * (image.height - 1));
        }
        return image;
    }
    // Reached when the screens were replaced after the caller listed them, for instance by the
    // hook.
    throw ScreenError("the monitor " + std::to_string(monitor.id) + " is gone");
}

void FakeScreenSource::set_screens(std::vector<FakeScreen> screens) {
    std::lock_guard lock(m_mutex);
    m_screens = std::move(screens);
}

void FakeScreenSource::fail_listing(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_listing_failure = std::move(text);
}

void FakeScreenSource::fail_next_grab(std::string text) {
    std::lock_guard lock(m_mutex);
    m_grab_failure = std::move(text);
}

void FakeScreenSource::short_next_grab() {
    std::lock_guard lock(m_mutex);
    m_short_grab = true;
}

void FakeScreenSource::set_grab_hook(std::function<void(const ScreenMonitor&)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::size_t FakeScreenSource::grabs() const {
    std::lock_guard lock(m_mutex);
    return m_grabs;
}

}  // namespace vorn::platform::headless
