#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vorn::support {

// The machine's hardware name as the kernel reports it ("x86_64"), or
// "unknown".
std::string machine_name();

// The network host name, or nothing when the system has none to give.
std::optional<std::string> host_name();

// The comment field (GECOS) of the effective user's account entry, or
// nothing.
std::optional<std::string> account_comment();

// Names the calling thread for debuggers and `top` (at most 15 characters
// are kept).
void name_this_thread(const char* name);

// Asks the system to back the whole 2 MB pages inside `bytes` (a big buffer
// not yet touched) with huge pages: it is then faulted in a few hundred steps
// instead of tens of thousands. A hint only; nothing happens below 8 MB.
void prefer_huge_pages(void* bytes, std::size_t size);

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// False when no such thread could be made (body did not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

// A shared library loaded with lazy binding and its symbols kept to itself.
// Unloaded when dropped, unless kept loaded.
class SharedLibrary {
public:
    // Throws std::runtime_error with the loader's text.
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the symbol, or null when the library has none.
    void* symbol(const char* name) const;
    // The library stays loaded until the process ends; symbol() answers
    // null afterwards, so resolve first.
    void keep_loaded() { m_handle = nullptr; }

private:
    void* m_handle = nullptr;
};

}  // namespace vorn::support
