/*
 * Wraps system calls for machine and account facts, threads, memory advice and shared libraries.
 * The lookups return a fallback or nothing on failure, naming a thread and advising on memory
 * ignore it, and only loading a library throws. SharedLibrary owns its handle until keep_loaded
 * gives it up.
 */
#include "support/system.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorn::support {

std::string machine_name() {
    struct utsname names {};
    if (::uname(&names) != 0) return "unknown";
    return names.machine;
}

std::optional<std::string> host_name() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host) != 0) return std::nullopt;
    // A truncated name may lack its terminator, so the length is bounded by the buffer.
    return std::string(host, ::strnlen(host, sizeof host));
}

std::optional<std::string> account_comment() {
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* result = nullptr;
    // An account without an entry returns 0 with a null `result`, so both are checked. The entry's
    // strings lie in `buffer` and are copied before it goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_gecos == nullptr)
        return std::nullopt;
    return std::string(result->pw_gecos);
}

void name_this_thread(const char* name) {
    // Linux refuses names longer than 15 characters; the zeroed last byte ends a shortened one.
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}

void prefer_huge_pages(void* bytes, std::size_t size) {
    constexpr std::size_t k_huge = std::size_t(2) << 20;
    if (size < 4 * k_huge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    // The start is rounded up and the end down, so memory outside the buffer is not advised. A 9
    // MB buffer at 5 MB covers 5 to 14 and gives 6 to 14.
    const std::uintptr_t first = (begin + k_huge - 1) & ~(k_huge - 1);
    const std::uintptr_t last = (begin + size) & ~(k_huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    // The new thread gets only the address of `body`, which stays valid because the caller joins
    // before returning. An exception must not leave `body`, as nothing on that thread catches it.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                      pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(thread, nullptr);
    return made;
}

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
    m_handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char* error = ::dlerror();
        throw std::runtime_error(error != nullptr ? error : "unknown error");
    }
}

SharedLibrary::~SharedLibrary() {
    if (m_handle != nullptr) ::dlclose(m_handle);
}

void* SharedLibrary::symbol(const char* name) const { return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr; }

}  // namespace vorn::support
