#pragma once

#include "notes_fixture.hpp"
#include "services/test_services.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <future>
#include <optional>

namespace vorn::notes {

// The notes commands with the local test services standing in for the backend.
struct SummaryFixture : NotesFixture {
    static constexpr const char* k_path = "/api/ai/openai/stream";
    static constexpr const char* k_token = test_services::TestServices::k_default_token;

    // Stopped first, so a stalled reply ends before the runtime does.
    std::optional<test_services::TestServices> server{std::in_place};

    SummaryFixture() { ::setenv("VORN_API_URL_DEV", server->base_url().c_str(), 1); }
    ~SummaryFixture() override {
        server.reset();
        ::unsetenv("VORN_API_URL_DEV");
    }

    // An async command through the dispatcher, waited for.
    Answer call_async(const std::string& command, nlohmann::json args) {
        Dispatcher dispatcher(app, table);
        auto promise = std::make_shared<std::promise<Answer>>();
        shell::Responder respond = [promise](shell::CommandResult r) {
            promise->set_value(Answer{r.ok, r.value, r.error});
        };
        EXPECT_TRUE(dispatcher.dispatch(shell::Invocation{"notes", command, std::move(args), false, {}}, respond));
        return promise->get_future().get();
    }

    Json ok_async(const std::string& command, nlohmann::json args) {
        Answer a = call_async(command, std::move(args));
        EXPECT_TRUE(a.ok) << command << ": " << a.error;
        return a.value;
    }
    std::string err_async(const std::string& command, nlohmann::json args) {
        Answer a = call_async(command, std::move(args));
        EXPECT_FALSE(a.ok) << command << " answered " << a.value.dump();
        return a.error;
    }

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get();
    }

    std::vector<test_services::RecordedRequest> summary_requests() { return server->requests_to(k_path); }
};

// A chat-completions chunk carrying one text delta.
inline std::string delta_line(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump() + "\n\n";
}

inline constexpr const char* k_done_line = "data: [DONE]\n\n";

// A streamed body sent as these blocks, one after the other.
inline test_services::Reply streamed(std::vector<std::string> blocks) {
    test_services::Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (auto& b : blocks) reply.chunks.emplace_back(std::chrono::milliseconds(0), std::move(b));
    return reply;
}

// The deltas of a record, cut into pieces of `size` bytes.
inline std::vector<std::string> record_deltas(const std::string& record, std::size_t size) {
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < record.size(); i += size) blocks.push_back(delta_line(record.substr(i, size)));
    blocks.push_back(k_done_line);
    return blocks;
}

}  // namespace vorn::notes
