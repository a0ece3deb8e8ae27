// The chat stream: what one block of a reply costs the reader, and how long a
// reply's first body byte takes to become the first "text-chat-chunk" event.
#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "chat/chat_stream.hpp"
#include "chat/commands.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace vorn;
using Clock = std::chrono::steady_clock;

std::string delta_line(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}}.dump() +
           "\n\n";
}

// A block of `lines` deltas whose last line is cut in two, so every block but
// the first also finishes a line the previous one started.
std::string make_block(int lines) {
    std::string block;
    for (int i = 0; i < lines; ++i) block += delta_line("word " + std::to_string(i) + " caf\xC3\xA9 ");
    return block;
}

void BM_ReaderPerBlock(benchmark::State& state) {
    const std::string block = make_block(static_cast<int>(state.range(0)));
    const std::string head = block.substr(0, block.size() - 20), tail = block.substr(block.size() - 20);
    chat::ChatStreamParser parser;
    std::size_t emitted = 0;
    const chat::ChatStreamParser::Emit count = [&](const std::string& text) { emitted += text.size(); };
    parser.on_block(head, count);
    for (auto _ : state) {
        // One block: the end of the previous line, then the next block's lines up to its cut.
        parser.on_block(tail + head, count);
    }
    benchmark::DoNotOptimize(emitted);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
    state.counters["lines/block"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReaderPerBlock)->Arg(1)->Arg(8)->Arg(64);

// A one-connection HTTP server: it answers the head at once, waits, then
// notes the instant just before the first body byte goes out.
class OneReplyServer {
public:
    OneReplyServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~OneReplyServer() { ::close(m_listener); }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Serves one request on a thread; the future gives the first byte's instant.
    std::future<Clock::time_point> serve_one() {
        return std::async(std::launch::async, [this] {
            const int s = ::accept(m_listener, nullptr, nullptr);
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            read_request(s);
            send_all(s, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the head is taken in first
            const auto first_byte = Clock::now();
            send_chunk(s, delta_line("first"));
            send_chunk(s, "data: [DONE]\n\n");
            send_all(s, "0\r\n\r\n");
            ::close(s);
            return first_byte;
        });
    }

private:
    static void send_all(int s, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    static void send_chunk(int s, const std::string& data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        send_all(s, size + data + "\r\n");
    }
    // The head, then as many body bytes as its Content-Length says.
    static void read_request(int s) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const auto end = bytes.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                if (auto at = bytes.find("Content-Length: "); at != std::string::npos)
                    length = std::strtoul(bytes.c_str() + at + 16, nullptr, 10);
                if (bytes.size() >= end + 4 + length) return;
            }
            const auto n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int m_listener = -1;
    unsigned short m_port = 0;
};

void BM_FirstByteToFirstChunk(benchmark::State& state) {
    support::logger("vorn::chat")->set_level(spdlog::level::warn);
    OneReplyServer server;
    ::setenv("VORN_API_URL_DEV", server.base_url().c_str(), 1);
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    chat::register_commands(table);
    std::atomic<Clock::rep> first_chunk{0};
    events.set_observer([&](const std::string& name, const nlohmann::ordered_json&, const std::optional<std::string>&) {
        if (name == "text-chat-chunk" && first_chunk.load() == 0) first_chunk = Clock::now().time_since_epoch().count();
    });
    const auto* entry = table.find("stream_chat");
    const nlohmann::json args{{"messages", nlohmann::json::array({{{"role", "user"}, {"content", "hi"}}})},
                              {"token", "bench-token"}};

    for (auto _ : state) {
        first_chunk = 0;
        auto first_byte = server.serve_one();
        CommandCall call{app, "input", decode_args(*entry->spec, args, false)};
        boost::asio::co_spawn(runtime.io(), entry->async(call), boost::asio::use_future).get();
        const auto sent = first_byte.get();
        const Clock::time_point emitted{Clock::duration{first_chunk.load()}};
        state.SetIterationTime(std::chrono::duration<double>(emitted - sent).count());
    }
    runtime.shutdown();
    ::unsetenv("VORN_API_URL_DEV");
}
BENCHMARK(BM_FirstByteToFirstChunk)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
