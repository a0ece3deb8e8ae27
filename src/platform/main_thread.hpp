#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vorn::platform {

// The thread that owns every window. Work for it is posted as a closure and
// runs in posting order.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual bool is_current() const = 0;
};

// For the interfaces whose every call belongs on the main thread: a debug
// build aborts, naming the call, when one comes from another thread; a
// release build checks nothing.
inline void assert_on_main_thread([[maybe_unused]] const MainThread& main_thread, [[maybe_unused]] const char* call) {
#ifndef NDEBUG
    if (main_thread.is_current()) return;
    std::fprintf(stderr, "%s called off the main thread\n", call);
    std::abort();
#endif
}

}  // namespace vorn::platform
