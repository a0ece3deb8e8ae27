/*
 * Lists the monitors of an X display and copies their pictures out as 32-bit pixels in blue,
 * green, red order. Each listing or grab opens its own Connection and closes it on return, so
 * calls share only the options and one shared-memory segment, guarded by a mutex. A grab works out
 * the root window's pixel layout, tries shared memory and falls back to a plain image request;
 * both paths end in to_image, which checks the length and orders the channels. A refused picture
 * or listing throws ScreenError, while a segment that cannot be made or attached only selects the
 * fallback.
 */
#include "platform/linux/x11_screen_source.hpp"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace vorn::platform::linux_desktop {
namespace {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
// XCB replies and errors are malloc'd.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

std::string error_name(std::uint8_t code) {
    switch (code) {
        case XCB_MATCH: return "BadMatch";
        case XCB_DRAWABLE: return "BadDrawable";
        case XCB_VALUE: return "BadValue";
        case XCB_ACCESS: return "BadAccess";
        case XCB_ALLOC: return "BadAlloc";
        case XCB_IMPLEMENTATION: return "BadImplementation";
        // Errors defined by an extension have codes above the core range, handed out by the
        // server, so they are reported by number.
        default: return "error " + std::to_string(code);
    }
}

ScreenError x_error(const char* what, const xcb_generic_error_t* error) {
    // XCB leaves both reply and error null when the connection broke before an answer came.
    if (error == nullptr) return ScreenError(std::string("the X server gave no answer to ") + what);
    return ScreenError(std::string("the X server refused ") + what + ": " + error_name(error->error_code));
}

class Connection {
public:
    explicit Connection(const std::string& display) {
        // A null name makes XCB read DISPLAY itself. The screen number comes from the name's
        // suffix: ":0.1" gives 1, ":0" gives 0.
        m_c = xcb_connect(display.empty() ? nullptr : display.c_str(), &m_screen_number);
        if (xcb_connection_has_error(m_c)) {
            // xcb_connect returns an object even on failure, and it must be released here because
            // the destructor does not run when the constructor throws.
            xcb_disconnect(m_c);
            const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
            throw ScreenError(std::string("cannot open the X11 display ") + (name ? name : "(DISPLAY is not set)"));
        }
    }
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_c; }

    // The reference points into setup data owned by the connection, so it must not outlive this
    // object. Screens vary in length, hence the walk with the iterator instead of an index.
    const xcb_screen_t& screen() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
            if (i == m_screen_number) return *it.data;
        throw ScreenError("the X11 display has no screen " + std::to_string(m_screen_number));
    }

    bool has_extension(xcb_extension_t* extension) const {
        // XCB owns and caches this answer, so it is not freed. The first query for an extension
        // waits for the server.
        const auto* data = xcb_get_extension_data(m_c, extension);
        return data != nullptr && data->present;
    }

private:
    xcb_connection_t* m_c = nullptr;
    int m_screen_number = 0;
};

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return {};
    // The name in the reply has no terminating zero; its length must be passed.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

bool has_randr_monitors(const Connection& connection) {
    if (!connection.has_extension(&xcb_randr_id)) return false;
    auto* c = connection.get();
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        c, xcb_randr_query_version(c, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
    // The monitor requests arrived with RandR 1.5, so a server answering 1.4 is treated as having
    // none. A failed version query counts the same way.
    return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
}

// How the root window's pixels are laid out, checked before any grab.
struct PixelLayout {
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
    bool lsb_first = true;

    bool is_bgrx() const {
        return lsb_first && red_mask == 0xFF0000 && green_mask == 0xFF00 && blue_mask == 0xFF;
    }
};

PixelLayout root_layout(const Connection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t& screen = connection.screen();
    const std::uint8_t depth = screen.root_depth;
    std::optional<std::uint8_t> bits_per_pixel;
    // Depth counts the meaningful bits, while the pixmap format gives the storage size: a depth of
    // 24 usually occupies 32 bits per pixel.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth) bits_per_pixel = f.data->bits_per_pixel;
    const xcb_visualtype_t* visual = nullptr;
    // The break leaves only the inner loop; the test of visual in the outer condition ends the
    // search.
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0 && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen.root_visual) {
                visual = v.data;
                break;
            }
    // An empty bits_per_pixel also compares unequal to 32, so a depth without a listed format is
    // refused. to_image relies on this check when it steps four bytes per pixel.
    if ((depth != 24 && depth != 32) || bits_per_pixel != 32 || visual == nullptr ||
        visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
        throw ScreenError("unsupported screen format: depth " + std::to_string(depth) +
                          " (24 or 32-bit TrueColor is needed)");
    return {visual->red_mask, visual->green_mask, visual->blue_mask,
            setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST};
}

// One mask's 8 most significant bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    // Wide channels lose their low bits and narrow ones are scaled to the full range: 10-bit 1023
    // becomes 1023 >> 2 = 255, and 5-bit 16 becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : (value * 255u) / ((1u << bits) - 1u));
}

// The server's rows (width * 4 bytes each, 32-bit padded) as blue, green,
// red, unused bytes.
ScreenImage to_image(const std::uint8_t* data, std::size_t length, std::uint32_t width, std::uint32_t height,
                     const PixelLayout& layout) {
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.stride = static_cast<std::size_t>(width) * 4;
    const std::size_t wanted = image.stride * height;
    if (length < wanted)
        throw ScreenError("the X server sent " + std::to_string(length) + " bytes for a " + std::to_string(width) +
                          "x" + std::to_string(height) + " image");
    // Rows already in the wanted order are copied whole; the unused fourth byte keeps whatever the
    // server sent.
    if (layout.is_bgrx()) {
        image.pixels.assign(data, data + wanted);
        return image;
    }
    image.pixels.resize(wanted);
    for (std::size_t i = 0; i < wanted; i += 4) {
        const std::uint8_t* p = data + i;
        // Rebuilds the pixel value from the server's byte order, whatever this machine's own. Most
        // significant byte first, 00 11 22 33 reads as 0x00112233, which with the usual masks is
        // stored as 33 22 11 FF. The top byte is widened to unsigned first, so that shifting it
        // cannot reach the sign bit of an int.
        const std::uint32_t pixel = layout.lsb_first
                                        ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                                        : (p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24);
        image.pixels[i] = channel(pixel, layout.blue_mask);
        image.pixels[i + 1] = channel(pixel, layout.green_mask);
        image.pixels[i + 2] = channel(pixel, layout.red_mask);
        image.pixels[i + 3] = 0xFF;
    }
    return image;
}

}  // namespace

struct X11ScreenSource::Segment {
    int id = -1;
    std::uint8_t* address = nullptr;
    std::size_t size = 0;

    // Marked for removal at once: it goes with the last detach, even when
    // this process dies. Linux lets the server attach a marked segment.
    static std::unique_ptr<Segment> make(std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        void* address = shmat(id, nullptr, 0);
        // Runs before the result of shmat is checked, so a segment that could not be mapped is
        // removed too.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) return nullptr;
        auto segment = std::make_unique<Segment>();
        segment->id = id;
        segment->address = static_cast<std::uint8_t*>(address);
        segment->size = size;
        return segment;
    }
    ~Segment() {
        if (address) shmdt(address);
    }
};

namespace {

// The segment attached to the server for one connection's grab.
class ServerAttachment {
public:
    ServerAttachment(xcb_connection_t* c, int shmid) : m_c(c), m_seg(xcb_generate_id(c)) {
        // The checked request waits for the server's verdict, so attached() is final once the
        // constructor returns. The last argument, 0, asks for write access, which the server needs
        // to fill in the pixels.
        Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, m_seg, shmid, 0)));
        m_attached = !error;
    }
    ~ServerAttachment() {
        if (!m_attached) return;
        xcb_shm_detach(m_c, m_seg);
        xcb_flush(m_c);
    }
    ServerAttachment(const ServerAttachment&) = delete;
    ServerAttachment& operator=(const ServerAttachment&) = delete;

    bool attached() const { return m_attached; }
    xcb_shm_seg_t seg() const { return m_seg; }

private:
    xcb_connection_t* m_c;
    xcb_shm_seg_t m_seg;
    bool m_attached = false;
};

// Returns nullopt only when the server refuses the attachment, which lets grab use the core
// request. An error on the picture itself throws, with no second attempt.
std::optional<ScreenImage> grab_shared(const Connection& connection, const ScreenMonitor& m, const PixelLayout& layout,
                                       const X11ScreenSource::Segment& segment) {
    auto* c = connection.get();
    const std::size_t size = static_cast<std::size_t>(m.width) * m.height * 4;
    ServerAttachment attachment(c, segment.id);
    if (!attachment.attached()) return std::nullopt;
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, connection.screen().root, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
                          static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(m.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, attachment.seg(), 0),
        &raw_error));
    // Takes ownership of the error so that it is freed on every path, including the throw.
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply) throw x_error("the shared-memory picture", error.get());
    // The server has written the pixels by the time its reply arrives. The smaller size keeps the
    // read inside the mapping, and to_image copies everything before the attachment is released.
    return to_image(segment.address, std::min<std::size_t>(reply->size, size), m.width, m.height, layout);
}

// The pixels travel inside the reply over the connection, so this also works where no memory can
// be shared with the server.
ScreenImage grab_core(const Connection& connection, const ScreenMonitor& m, const PixelLayout& layout) {
    auto* c = connection.get();
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.screen().root, static_cast<std::int16_t>(m.x),
                      static_cast<std::int16_t>(m.y), static_cast<std::uint16_t>(m.width),
                      static_cast<std::uint16_t>(m.height), ~0u),
        &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply) throw x_error("the picture", error.get());
    return to_image(xcb_get_image_data(reply.get()), static_cast<std::size_t>(xcb_get_image_data_length(reply.get())),
                    m.width, m.height, layout);
}

}  // namespace

X11ScreenSource::X11ScreenSource() = default;
X11ScreenSource::X11ScreenSource(Options options) : m_options(std::move(options)) {}
// The constructors and destructor are defined here because unique_ptr needs the complete Segment
// type to delete it.
X11ScreenSource::~X11ScreenSource() = default;

std::vector<ScreenMonitor> X11ScreenSource::monitors() {
    Connection connection(m_options.display);
    auto* c = connection.get();
    const xcb_screen_t& screen = connection.screen();
    std::vector<ScreenMonitor> list;
    if (!has_randr_monitors(connection)) {
        list.push_back({0, "Unknown Monitor 0", 0, 0, screen.width_in_pixels, screen.height_in_pixels, true});
        return list;
    }
    xcb_generic_error_t* raw_error = nullptr;
    // The argument 1 asks for active monitors only.
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen.root, 1), &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply) throw x_error("the monitor list", error.get());
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const auto& info = *it.data;
        ScreenMonitor m;
        // The name atom: unique among the monitors and unchanged while the server runs.
        m.id = info.name;
        m.name = atom_name(c, info.name);
        if (m.name.empty()) m.name = "Unknown Monitor " + std::to_string(m.id);
        m.x = info.x;
        m.y = info.y;
        m.width = info.width;
        m.height = info.height;
        m.primary = info.primary != 0;
        list.push_back(std::move(m));
    }
    // One primary monitor: the server's choice, else the first.
    bool seen = false;
    for (auto& m : list) {
        // Only the first flagged monitor keeps its flag: false, true, true becomes false, true,
        // false.
        m.primary = m.primary && !seen;
        seen = seen || m.primary;
    }
    if (!seen && !list.empty()) list.front().primary = true;
    return list;
}

ScreenImage X11ScreenSource::grab(const ScreenMonitor& monitor) {
    // Width and height are narrowed to 16 bits in the requests, so larger values must be stopped
    // here, before any connection is opened.
    if (monitor.width == 0 || monitor.height == 0 || monitor.width > 0x7FFF || monitor.height > 0x7FFF)
        throw ScreenError("the monitor has no picture of a size X11 can send");
    Connection connection(m_options.display);
    const PixelLayout layout = root_layout(connection);
    if (m_options.use_shm && connection.has_extension(&xcb_shm_id)) {
        // Held until the picture has been copied out, since another grab could otherwise overwrite
        // or replace the segment.
        std::lock_guard lock(m_segment_mutex);
        const std::size_t size = static_cast<std::size_t>(monitor.width) * monitor.height * 4;
        // Only the byte count matters: 1920x1080 and 1080x1920 both need 8294400 bytes and share a
        // segment. The old one is released before its successor is made, and a failed make leaves
        // null, so the next grab tries again.
        if (!m_segment || m_segment->size != size) {
            m_segment.reset();
            m_segment = Segment::make(size);
        }
        if (m_segment)
            if (auto image = grab_shared(connection, monitor, layout, *m_segment)) return std::move(*image);
    }
    return grab_core(connection, monitor, layout);
}

}  // namespace vorn::platform::linux_desktop
