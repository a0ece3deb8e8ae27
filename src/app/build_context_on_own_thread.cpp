/*
 * Runs the configuration builder on a thread with a larger stack and moves the result back to the
 * caller. Exceptions become text in the shared job, so that the calling thread can report them.
 * Failing to start the thread aborts the process, while a failed build exits with a status.
 */
#include "app/build_context_on_own_thread.hpp"

#include "support/system.hpp"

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

void build(Job& job) {
    support::name_this_thread("gen-context");
    try {
        job.context = config::generated_context(*job.assets);
    } catch (const std::exception& e) {
        job.failure = e.what();
    } catch (...) {
        job.failure = "unknown error";
    }
}

}  // namespace

config::ApplicationContext build_context_on_own_thread(const shell::AssetTable& assets) {
    Job job{&assets, std::nullopt, {}};
    // The job lives in this frame and is captured by reference, so this call must not return
    // before the thread is done.
    if (!support::run_on_thread_with_stack(k_context_stack_bytes, [&job] { build(job); })) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    if (!job.context) {
        std::fprintf(stderr, "thread 'gen-context' panicked while creating the shell's generated context: %s\n",
                     job.failure.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

}  // namespace vorn::app
