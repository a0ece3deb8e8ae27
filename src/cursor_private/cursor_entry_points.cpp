#include "cursor_private/cursor_entry_points.hpp"

#include "platform/main_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vorn::cursor_private {
namespace {

struct Bridge {
    platform::MainThread* main_thread = nullptr;
    platform::CursorControl* control = nullptr;
    std::shared_ptr<PrivateCursor> cursor;
};

// Touched on the main thread only, which every entry point checks first.
Bridge& bridge() {
    static Bridge b;
    return b;
}

void require_main_thread(const char* function) {
    auto& b = bridge();
    if (b.main_thread != nullptr && b.main_thread->is_current()) return;
    std::fprintf(stderr, "cursor_private: %s: Assertion `Cursor bridge requires the main thread' failed.\n", function);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void bind_cursor_desktop(platform::MainThread& main_thread, platform::CursorControl& control) {
    auto& b = bridge();
    b.main_thread = &main_thread;
    b.control = &control;
    b.cursor.reset();
}

}  // namespace vorn::cursor_private

using vorn::cursor_private::bridge;
using vorn::cursor_private::require_main_thread;

extern "C" void vorn_cursor_init(vorn::cursor_private::ChangedFn changed) {
    require_main_thread("void vorn_cursor_init(ChangedFn)");
    auto& b = bridge();
    if (!b.cursor) b.cursor = vorn::cursor_private::PrivateCursor::create(*b.control);
    b.cursor->set_changed(changed);
    b.cursor->publish();
}

extern "C" void vorn_cursor_toggle(void) {
    auto& b = bridge();
    if (b.main_thread == nullptr) return;  // no desktop bound: before any init
    require_main_thread("void vorn_cursor_toggle(void)");
    if (!b.cursor) return;
    if (b.cursor->active()) {
        b.cursor->stop();
    } else {
        b.cursor->start();
    }
}

extern "C" void vorn_cursor_shutdown(void) {
    auto& b = bridge();
    if (b.main_thread == nullptr) return;
    require_main_thread("void vorn_cursor_shutdown(void)");
    if (b.cursor) b.cursor->stop();
}
