/*
 * Runs several instances in one process against one socket path. The first to acquire it becomes
 * the running instance, while a later one sends its arguments and working folder there and gets
 * false. Messages reach the first instance's callback as work posted to the main thread, so a test
 * must pump that thread before it looks at the result. The remaining cases put a stale socket file
 * or raw bytes in the way and then check that a normal launch still works.
 */
#include "platform/linux/single_instance_unix.hpp"

#include "platform/headless/headless_platform.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace vorn::platform::linux_desktop {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // The folder name is kept short because the socket path has to fit into sun_path, a small
        // fixed array that the tests fill with strcpy.
        char pattern[] = "/tmp/vorn-si-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Runs posted work until `done` or about five seconds have passed.
template <class Pred>
bool pump(headless::HeadlessMainThread& main_thread, Pred done) {
    // 500 rounds of 10 ms give the five seconds. The condition is tested before each round, so no
    // more work runs once it holds.
    for (int i = 0; i < 500 && !done(); ++i) {
        main_thread.run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asked once more, so that work done in the last round still counts.
    return done();
}

TEST(UnixSingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst) {
    TempDir dir;
    headless::HeadlessMainThread main_thread;
    std::vector<std::string> received;
    std::string received_cwd;
    UnixSingleInstance first(main_thread, dir.path / "instance.sock");
    ASSERT_TRUE(first.acquire({"vorn"}, [&](std::vector<std::string> args, std::string cwd) {
        received = std::move(args);
        received_cwd = std::move(cwd);
    }));

    UnixSingleInstance second(main_thread, dir.path / "instance.sock");
    // The empty callback is enough, because this instance does not become the one that receives.
    EXPECT_FALSE(second.acquire({"vorn", "vorn://auth?code=1"}, {}));

    ASSERT_TRUE(pump(main_thread, [&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<std::string>{"vorn", "vorn://auth?code=1"}));
    // Both instances live in this process, so the sender's working folder is also the test's own.
    EXPECT_EQ(received_cwd, std::filesystem::current_path().string());
}

TEST(UnixSingleInstance, ASocketLeftByACrashedInstanceIsTakenOver) {
    TempDir dir;
    const auto path = dir.path / "instance.sock";
    {
        // Bound but never listening, as after a crash.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the socket file, and closing the descriptor leaves it on disk with nobody
        // listening. acquire() must tell this from a live instance and take the path over.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    headless::HeadlessMainThread main_thread;
    UnixSingleInstance instance(main_thread, path);
    EXPECT_TRUE(instance.acquire({"vorn"}, {}));
}

TEST(UnixSingleInstance, MalformedMessagesAreIgnored) {
    TempDir dir;
    const auto path = dir.path / "instance.sock";
    headless::HeadlessMainThread main_thread;
    int calls = 0;
    UnixSingleInstance first(main_thread, path);
    ASSERT_TRUE(first.acquire({"vorn"}, [&](std::vector<std::string>, std::string) { ++calls; }));
    // One text that is not JSON, one whose "args" is not an array, and one empty line.
    for (const char* junk : {"not json\n", "{\"args\":\"x\"}\n", "\n"}) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GT(::write(fd, junk, std::strlen(junk)), 0);
        ::close(fd);
    }
    // Ignored messages leave no trace to wait for, so a valid launch follows them. Exactly one
    // call at the end means that the junk caused none.
    UnixSingleInstance second(main_thread, path);
    EXPECT_FALSE(second.acquire({"vorn"}, {}));
    ASSERT_TRUE(pump(main_thread, [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
}

TEST(UnixSingleInstance, AMessageOverTheLimitIsDroppedWithALogLine) {
    std::ostringstream captured;
    // Registered under the name the platform code logs to, so that its lines land in the captured
    // stream. The pattern "%v" keeps just the message text.
    auto logger = std::make_shared<spdlog::logger>("vorn::platform",
                                                   std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    logger->set_pattern("%v");
    spdlog::register_logger(logger);
    TempDir dir;
    const auto path = dir.path / "instance.sock";
    headless::HeadlessMainThread main_thread;
    std::vector<std::vector<std::string>> calls;
    UnixSingleInstance first(main_thread, path);
    ASSERT_TRUE(first.acquire({"vorn"}, [&](std::vector<std::string> args, std::string) { calls.push_back(args); }));
    {
        // 70 * 1024 = 71,680 letters exceed the 64 KB limit of 65,536 bytes. The JSON is otherwise
        // well formed, so size is the one reason to drop it.
        const std::string message = R"({"args":["vorn","vorn://auth?code=)" + std::string(70 * 1024, 'a') + "\"]}\n";
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The reader stops at the limit and hangs up: the rest may not be sent.
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    UnixSingleInstance second(main_thread, path);
    EXPECT_FALSE(second.acquire({"vorn", "after"}, {}));
    ASSERT_TRUE(pump(main_thread, [&] { return !calls.empty(); }));
    // The oversized launch must not show up here, not even shortened.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"vorn", "after"}}));
    logger->flush();
    EXPECT_NE(captured.str().find("dropped a second-launch message over 64 KB"), std::string::npos) << captured.str();
    // The registry would keep the logger beyond this test, with a sink that writes to the local
    // stream, and would refuse a second logger of the same name.
    spdlog::drop("vorn::platform");
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
