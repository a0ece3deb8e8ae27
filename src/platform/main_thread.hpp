#pragma once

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

}  // namespace vorn::platform
