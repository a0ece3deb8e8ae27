#include "services/routes.hpp"

#include <algorithm>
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
