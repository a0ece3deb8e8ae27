#include "services/routes.hpp"

#include "services/realtime_stand_in.hpp"

#include <algorithm>
#include <atomic>
#include <span>

namespace vorn::test_services {
namespace {

using json = nlohmann::json;

Reply unauthorized() { return Reply::json(401, {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}); }

// Null for a body that is not a JSON object: the endpoints then answer as to a wrong value.
json body_object(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    return body.is_object() ? body : json();
}

bool member_equals(const json& body, const char* name, const std::string& expected) {
    if (!body.is_object()) return false;
    auto it = body.find(name);
    return it != body.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

Reply get_session(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    return Reply::json(200, {{"user", {{"id", "user-1"}, {"email", "user@example.com"}, {"name", "Test User"}}}});
}

Reply refresh_session(const RecordedRequest& request, const std::string& token) {
    if (!member_equals(body_object(request), "token", token)) return unauthorized();
    return Reply::json(200, {{"session", {{"token", "refreshed-token"}}}});
}

Reply exchange_code(const RecordedRequest& request, const std::string&) {
    if (!member_equals(body_object(request), "code", "test-code"))
        return Reply::json(400, {{"code", "INVALID_CODE"}, {"message", "unknown code"}});
    return Reply::json(200, {{"token", "exchanged-token"}});
}

// The stand-in for the browser sign-in: it hands the app the code that the
// exchange endpoint accepts, as the real page does once the user signed in.
Reply sign_in_page(const RecordedRequest&, const std::string&) {
    return Reply::text(200,
                       "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head>"
                       "<body><h1>Sign in to Vorn</h1><p>Local test services: no account is needed.</p>"
                       "<p><a id=\"open\" href=\"vorn://auth?code=test-code\">Open Vorn</a></p>"
                       "<script>location.href = document.getElementById('open').href;</script></body></html>",
                       "text/html; charset=utf-8");
}

// The realtime credential mint. A refused token gets the backend's 401 with
// its code in "x-error-code"; a body without the model is a validation error;
// otherwise a fresh reservation id comes with a client secret, nested as the
// provider's session object nests it.
Reply realtime_session(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) {
        Reply reply = unauthorized();
        reply.headers.emplace_back("x-error-code", "UNAUTHORIZED");
        return reply;
    }
    const json body = body_object(request);
    if (!member_equals(body, "model", "gpt-realtime-2.1-mini")) {
        Reply reply = Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "unknown model"}});
        reply.headers.emplace_back("x-error-code", "VALIDATION_ERROR");
        return reply;
    }
    static std::atomic<unsigned> minted{0};
    const std::string n = std::to_string(++minted);
    return Reply::json(200, {{"session", {{"client_secret", {{"value", "test-client-secret-" + n}}}}},
                             {"reservationId", "test-reservation-" + n}});
}

// ---- chat streams ----

// The text of the conversation's last message, or "" without one.
std::string last_message_text(const json& body) {
    if (!body.is_object()) return "";
    auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array() || messages->empty()) return "";
    const json& last = messages->back();
    if (!last.is_object() || !last.contains("content") || !last["content"].is_string()) return "";
    return last["content"].get<std::string>();
}

// "Echo: " and the question, cut after each blank: the deltas of a streamed answer.
std::vector<std::string> echo_deltas(const std::string& question) {
    const std::string answer = "Echo: " + question;
    std::vector<std::string> deltas;
    std::size_t from = 0;
    while (from < answer.size()) {
        std::size_t blank = answer.find(' ', from);
        std::size_t to = blank == std::string::npos ? answer.size() : blank + 1;
        deltas.push_back(answer.substr(from, to - from));
        from = to;
    }
    return deltas;
}

Reply event_stream(const std::vector<json>& events) {
    Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (const auto& event : events) reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: " + event.dump() + "\n\n");
    reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: [DONE]\n\n");
    return reply;
}

// The chat-completions stream: one chunk per delta, the finish reason, then
// the usage in a chunk of its own, as the backend sends with include_usage.
Reply openai_stream(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    const auto deltas = echo_deltas(last_message_text(body_object(request)));
    std::vector<json> events;
    for (const auto& d : deltas)
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", d}}}, {"finish_reason", nullptr}}})},
                          {"usage", nullptr}});
    events.push_back({{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})},
                      {"usage", nullptr}});
    const auto n = static_cast<long>(deltas.size());
    events.push_back({{"choices", json::array()},
                      {"usage", {{"prompt_tokens", 10}, {"completion_tokens", n}, {"total_tokens", 10 + n}}}});
    return event_stream(events);
}

// The backend's own Claude stream: text deltas, then one usage event.
Reply claude_stream(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    const auto deltas = echo_deltas(last_message_text(body_object(request)));
    std::vector<json> events;
    for (const auto& d : deltas) events.push_back({{"type", "text_delta"}, {"text", d}});
    events.push_back({{"type", "usage"}, {"usage", {{"input_tokens", 10}, {"output_tokens", static_cast<long>(deltas.size())}}}});
    return event_stream(events);
}

// ---- question detection ----

// The turn of the prompt's "transcript", or "" when the body does not hold one.
std::string turn_transcript(const json& body) {
    if (!body.is_object() || !body.contains("userPrompt") || !body["userPrompt"].is_string()) return "";
    const json prompt = json::parse(body["userPrompt"].get<std::string>(), nullptr, false);
    if (!prompt.is_object() || !prompt.contains("transcript") || !prompt["transcript"].is_string()) return "";
    return prompt["transcript"].get<std::string>();
}

// The last line of the turn that asks something, trimmed of blanks; "" when none does.
std::string asked_question(const std::string& transcript) {
    std::string question;
    std::size_t from = 0;
    while (from <= transcript.size()) {
        std::size_t end = transcript.find('\n', from);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(from, end - from);
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        if (line.find('?') != std::string::npos) question = line;
        from = end + 1;
    }
    return question;
}

// The question-detection stream: the answer in deltas, then "completed" with
// the selection contract. A turn without a question mark asks nothing.
Reply question_detection(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    const std::string question = asked_question(turn_transcript(body_object(request)));
    json content = {{"question", nullptr}, {"answer", nullptr}, {"cues", json::array()}};
    std::vector<std::string> deltas;
    if (!question.empty()) {
        const std::string answer = "Answer: " + question;
        content = {{"question", question}, {"answer", answer}, {"cues", json::array({question})}};
        std::size_t from = 0;
        while (from < answer.size()) {
            std::size_t blank = answer.find(' ', from);
            std::size_t to = blank == std::string::npos ? answer.size() : blank + 1;
            deltas.push_back(answer.substr(from, to - from));
            from = to;
        }
    }
    Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (const auto& d : deltas)
        reply.chunks.emplace_back(std::chrono::milliseconds(0),
                                  "data: " + json{{"type", "answer_delta"}, {"delta", d}}.dump() + "\n\n");
    const json completed = {{"type", "completed"},
                            {"response", {{"selectionVersion", 6}, {"content", content.dump()}}}};
    reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: " + completed.dump() + "\n\n");
    return reply;
}

// ---- documents ----

// The image transcription: a chat-completions stream whose deltas spell a
// fixed text. Tests script other texts, failures and splits.
Reply vision(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    std::vector<json> events;
    for (const char* d : {"Transcribed ", "document ", "text"})
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", d}}}, {"finish_reason", nullptr}}})}});
    return event_stream(events);
}

// The context summary: one line naming how many documents it was given.
Reply summarize_context(const RecordedRequest& request, const std::string& token) {
    if (request.header("authorization") != "Bearer " + token) return unauthorized();
    const json body = body_object(request);
    if (!body.is_object() || !body.contains("attachments") || !body["attachments"].is_array())
        return Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "attachments must be an array"}});
    const std::size_t count = body["attachments"].size() + (body["resumeText"].is_string() ? 1 : 0);
    return Reply::json(200, {{"summary", "Summary of " + std::to_string(count) + " documents"}});
}

struct Route {
    const char* method;
    const char* path;
    Reply (*handler)(const RecordedRequest&, const std::string& valid_token);
};

const Route k_builtin_routes[] = {
    {"GET", "/api/auth/get-session", get_session},
    {"POST", "/api/auth/electron/refresh", refresh_session},
    {"POST", "/api/auth/electron/exchange", exchange_code},
    {"GET", "/signin", sign_in_page},
    {"POST", "/api/ai/openai/stream", openai_stream},
    {"POST", "/api/ai/claude/stream", claude_stream},
    {"POST", "/api/ai/openai/realtime-session", realtime_session},
    {"POST", "/api/ai/openai/question-detection", question_detection},
    {"POST", "/api/ai/openai/vision", vision},
    {"POST", "/api/listen/context/summarize", summarize_context},
};

// ---- control API ----

struct BadControlRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json parse_control_body(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw BadControlRequest("the body must be a JSON object");
    return body;
}

template <class T>
T member_or(const json& object, const char* name, T fallback) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        throw BadControlRequest(std::string("wrong type for \"") + name + "\"");
    }
}

bool has_header(const Headers& headers, std::string_view lower_name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        std::string n = h.first;
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
        return n == lower_name;
    });
}

Reply reply_from_json(const json& spec) {
    if (!spec.is_object()) throw BadControlRequest("each reply must be an object");
    Reply reply;
    reply.status = member_or<int>(spec, "status", 200);
    if (reply.status < 100 || reply.status > 999) throw BadControlRequest("status out of range");
    if (auto it = spec.find("headers"); it != spec.end() && !it->is_null()) {
        if (!it->is_object()) throw BadControlRequest("\"headers\" must be an object");
        for (const auto& [name, value] : it->items()) {
            if (!value.is_string()) throw BadControlRequest("header values must be strings");
            reply.headers.emplace_back(name, value.get<std::string>());
        }
    }
    if (auto it = spec.find("body"); it != spec.end() && !it->is_null()) {
        if (it->is_string()) {
            reply.body = it->get<std::string>();
        } else {
            reply.body = it->dump();
            if (!has_header(reply.headers, "content-type")) reply.headers.emplace_back("Content-Type", "application/json");
        }
    }
    reply.delay = std::chrono::milliseconds(member_or<long>(spec, "delayMs", 0));
    if (auto it = spec.find("chunks"); it != spec.end() && !it->is_null()) {
        if (!it->is_array()) throw BadControlRequest("\"chunks\" must be an array");
        for (const auto& chunk : *it) {
            if (!chunk.is_object()) throw BadControlRequest("each chunk must be an object");
            reply.chunks.emplace_back(std::chrono::milliseconds(member_or<long>(chunk, "delayMs", 0)),
                                      member_or<std::string>(chunk, "data", ""));
        }
    }
    reply.drop = member_or<bool>(spec, "drop", false);
    reply.stall = member_or<bool>(spec, "stall", false);
    reply.truncate = member_or<bool>(spec, "truncate", false);
    return reply;
}

Reply ok() { return Reply::json(200, {{"ok", true}}); }

Reply control_script(TestServices& services, const RecordedRequest& request) {
    json body = parse_control_body(request);
    auto method = member_or<std::string>(body, "method", "");
    auto path = member_or<std::string>(body, "path", "");
    if (method.empty() || path.empty()) throw BadControlRequest("\"method\" and \"path\" are required");
    auto replies_it = body.find("replies");
    if (replies_it == body.end() || !replies_it->is_array()) throw BadControlRequest("\"replies\" must be an array");
    std::vector<Reply> replies;
    for (const auto& spec : *replies_it) replies.push_back(reply_from_json(spec));
    services.script_sequence(std::move(method), std::move(path), std::move(replies));
    return ok();
}

Reply control_requests(TestServices& services, const RecordedRequest&) {
    json list = json::array();
    for (const auto& r : services.requests()) {
        json headers = json::object();
        // Repeated names are joined as HTTP joins them.
        for (const auto& [name, value] : r.headers) {
            auto it = headers.find(name);
            if (it == headers.end()) headers[name] = value;
            else *it = it->get<std::string>() + ", " + value;
        }
        list.push_back({{"method", r.method}, {"target", r.target}, {"path", r.path}, {"headers", headers},
                        {"body", r.body}});
    }
    return Reply::json(200, list);
}

Reply control_reset(TestServices& services, const RecordedRequest&) {
    services.reset();
    return ok();
}

Reply control_realtime_script(TestServices& services, const RecordedRequest& request) {
    try {
        services.realtime().set_script(realtime_script_from_json(parse_control_body(request)));
    } catch (const BadControlRequest&) {
        throw;
    } catch (const std::exception& e) {
        throw BadControlRequest(e.what());
    }
    return ok();
}

Reply control_realtime_frames(TestServices& services, const RecordedRequest&) {
    json list = json::array();
    for (const auto& f : services.realtime().frames()) list.push_back({{"kind", f.kind}, {"data", f.data}});
    return Reply::json(200, list);
}

Reply control_valid_token(TestServices& services, const RecordedRequest& request) {
    json body = parse_control_body(request);
    auto it = body.find("token");
    if (it == body.end() || !it->is_string()) throw BadControlRequest("\"token\" must be a string");
    services.set_valid_token(it->get<std::string>());
    return ok();
}

struct ControlRoute {
    const char* method;
    const char* path;
    Reply (*handler)(TestServices&, const RecordedRequest&);
};

const ControlRoute k_control_routes[] = {
    {"POST", "/__control/script", control_script},
    {"GET", "/__control/requests", control_requests},
    {"POST", "/__control/reset", control_reset},
    {"POST", "/__control/valid-token", control_valid_token},
    {"POST", "/__control/realtime", control_realtime_script},
    {"GET", "/__control/realtime/frames", control_realtime_frames},
};

template <class R>
const R* find_route(std::span<const R> routes, const RecordedRequest& request) {
    for (const auto& route : routes)
        if (request.method == route.method && request.path == route.path) return &route;
    return nullptr;
}

}  // namespace

std::optional<Reply> builtin_reply(const RecordedRequest& request, const std::string& valid_token) {
    if (const auto* route = find_route<Route>(k_builtin_routes, request)) return route->handler(request, valid_token);
    return std::nullopt;
}

Reply control_reply(TestServices& services, const RecordedRequest& request) {
    const auto* route = find_route<ControlRoute>(k_control_routes, request);
    if (route == nullptr) return no_route();
    try {
        return route->handler(services, request);
    } catch (const BadControlRequest& e) {
        return Reply::json(400, {{"code", "BAD_REQUEST"}, {"message", e.what()}});
    }
}

Reply no_route() { return Reply::json(404, {{"code", "NOT_FOUND"}, {"message", "no route"}}); }

}  // namespace vorn::test_services
