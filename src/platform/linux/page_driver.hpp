#pragma once

#include <memory>
#include <string>

namespace vorn::platform::linux_desktop {

class GtkWindowSystem;

// Lets an end-to-end test reach the page of any window, in builds with tests
// only. It listens on a Unix socket; each line a client writes,
// {"window": label, "js": body}, runs body as an async function in the main
// world of that window's page, and one line answers it: {"ok": value}, the
// value as JSON (undefined is null), or {"err": text}. Lines of one
// connection are answered in order; several connections may be open at once.
//
// The socket file is made with mode 0600 and only peers running as the same
// user are served. Everything runs on the main thread's loop.
class PageDriver {
public:
    // Throws std::runtime_error when `path` exists already or cannot be bound.
    PageDriver(GtkWindowSystem& windows, std::string path);
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    const std::string& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The environment variable naming the driver's socket path.
inline constexpr const char* k_page_driver_socket_env = "VORN_E2E_SOCKET";

// The driver the environment asks for, or none when the variable is unset or empty.
std::unique_ptr<PageDriver> page_driver_from_env(GtkWindowSystem& windows);

}  // namespace vorn::platform::linux_desktop
