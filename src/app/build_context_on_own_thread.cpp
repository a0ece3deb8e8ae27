#include "app/build_context_on_own_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::app {
namespace {

constexpr std::size_t k_context_stack_bytes = 8 * 1024 * 1024;

struct Job {
    const shell::AssetTable* assets;
    std::optional<config::ApplicationContext> context;
    std::string failure;
};

void* build(void* arg) {
    auto* job = static_cast<Job*>(arg);
    pthread_setname_np(pthread_self(), "gen-context");
    try {
        job->context = config::generated_context(*job->assets);
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

config::ApplicationContext build_context_on_own_thread(const shell::AssetTable& assets) {
    Job job{&assets, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, k_context_stack_bytes) != 0 ||
        pthread_create(&thread, &attr, &build, &job) != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "thread 'gen-context' panicked while creating the shell's generated context: %s\n",
                     job.failure.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

}  // namespace vorn::app
