#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorn::platform {

class SingleInstance {
public:
    using SecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;
    virtual ~SingleInstance() = default;
    // True when this process is the first instance; `on_second_launch` then
    // runs (on the main thread) for every later launch. False when another
    // instance runs: this launch's arguments have been handed to it.
    virtual bool acquire(const std::vector<std::string>& args, SecondLaunch on_second_launch) = 0;
    // Stops listening, so a program that replaces this process can be the first instance.
    virtual void release() {}
};

}  // namespace vorn::platform
