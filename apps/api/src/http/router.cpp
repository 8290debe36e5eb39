/*
 * Matches requests to registered routes and runs them, and provides helpers for reading requests,
 * writing JSON and event-stream replies, and building error bodies. add stores routes in order.
 * match splits the path into segments and compares them with each pattern, capturing ":name"
 * segments. It returns the first route for the method, plus every method whose pattern fits, for
 * an Allow list. dispatch runs all middleware and then the handler, turning any exception into a
 * JSON error reply.
 */
#include "http/router.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <strings.h>

namespace kyd::http {

namespace {

// Empty segments are dropped; e.g. "//a//b/" gives ["a", "b"] and "/" gives an empty list, so
// patterns and paths compare the same.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

nlohmann::json errorBody(const std::string& message, const std::string& code) {
    nlohmann::json body = {{"error", message}};
    if (!code.empty()) body["code"] = code;
    return body;
}

std::string statusText(int status) {
    switch (status) {
        case 400: return "Bad request";
        case 401: return "Authentication required";
        case 403: return "Forbidden";
        case 404: return "Not found";
        case 405: return "Method not allowed";
        case 409: return "Conflict";
        case 413: return "Request body too large";
        case 415: return "Unsupported media type";
        case 429: return "Too many requests";
        // Unlisted statuses fall back by range; e.g. 422 gives "Request failed" and 503 gives
        // "Internal server error".
        default: return status >= 500 ? "Internal server error" : "Request failed";
    }
}

HttpError HttpError::validation(std::vector<std::string> formErrors,
                                std::map<std::string, std::vector<std::string>> fieldErrors) {
    // Starting from an empty object makes an empty fieldErrors map serialise as {} rather than
    // null.
    nlohmann::json fields = nlohmann::json::object();
    for (auto& [k, v] : fieldErrors) fields[k] = v;
    return HttpError(400, nlohmann::json{{"error", {{"formErrors", formErrors}, {"fieldErrors", fields}}}});
}

nlohmann::json HttpError::body() const {
    // A body set at construction wins; otherwise one is built from the message and code.
    if (!body_.is_null()) return body_;
    return errorBody(what(), code_);
}

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
    // Makes header lookups case-insensitive; e.g. "content-type" finds "Content-Type".
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Returns an empty string when the header is absent, so absent and empty cannot be told apart.
std::string Request::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::queryValue(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

std::string Request::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::int64_t Request::idParam(const std::string& name) const {
    const std::string text = param(name);
    std::int64_t id = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Anything but a whole positive integer is 404; e.g. "12" gives 12, while "0", "-3", "12a", ""
    // or an out-of-range value throw.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || id <= 0) {
        throw HttpError(404, "Not found", "NOT_FOUND");
    }
    return id;
}

const nlohmann::json& Request::json() const {
    if (!parsed_) {
        // An empty body counts as an empty object. The parse result is cached, so later calls
        // neither parse again nor throw again.
        if (body.empty()) {
            parsed_ = nlohmann::json::object();
        } else {
            try {
                parsed_ = nlohmann::json::parse(body);
            } catch (const nlohmann::json::exception&) {
                throw HttpError(400, "Request body is not valid JSON", "INVALID_JSON");
            }
        }
    }
    return *parsed_;
}

void Response::json(int s, const nlohmann::json& b) {
    status = s;
    body = b.dump();
    contentType = "application/json; charset=utf-8";
}

void Response::streamEvents(EventProducer producer) {
    status = 200;
    body.clear();
    contentType = "text/event-stream";
    events = std::move(producer);
}

// Each line of data becomes its own "data:" line with a trailing carriage return stripped, and a
// blank line ends the event; e.g. "a\r\nb" gives "data: a\ndata: b\n\n". Empty data still yields
// one "data: " line.
std::string formatEvent(std::string_view event, std::string_view data, std::string_view id) {
    std::string out;
    if (!event.empty()) out.append("event: ").append(event).append("\n");
    if (!id.empty()) out.append("id: ").append(id).append("\n");
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = data.find('\n', start);
        std::string_view line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append("data: ").append(line).append("\n");
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    out.append("\n");
    return out;
}

Router& Router::add(const std::string& method, const std::string& pattern, Handler handler, RouteOptions options) {
    // Routes are held by unique_ptr so Route pointers handed out by match stay valid as more
    // routes are added.
    auto route = std::make_unique<Route>();
    route->method = method;
    route->pattern = pattern;
    route->segments = splitPath(pattern);
    route->handler = std::move(handler);
    route->options = options;
    routes_.push_back(std::move(route));
    return *this;
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
    Match result;
    const std::vector<std::string> parts = splitPath(path);
    const std::string wanted = method == "HEAD" ? "GET" : method;
    // The first added route wins when patterns overlap; e.g. "/companies/new" must be added before
    // "/companies/:id".
    for (const auto& route : routes_) {
        if (route->segments.size() != parts.size()) continue;
        std::map<std::string, std::string> params;
        bool ok = true;
        for (std::size_t i = 0; i < parts.size() && ok; ++i) {
            const std::string& seg = route->segments[i];
            if (!seg.empty() && seg[0] == ':') params[seg.substr(1)] = parts[i];
            else ok = seg == parts[i];
        }
        if (!ok) continue;
        // allowed collects each matching method once, whichever method was asked for.
        if (std::find(result.allowed.begin(), result.allowed.end(), route->method) == result.allowed.end()) {
            result.allowed.push_back(route->method);
        }
        if (!result.route && route->method == wanted) {
            result.route = route.get();
            result.params = std::move(params);
        }
    }
    return result;
}

std::size_t Router::largestBody() const {
    // Never below the default limit, even when every route sets a smaller one.
    std::size_t most = kDefaultMaxBody;
    for (const auto& r : routes_) most = std::max(most, r->options.maxBody);
    return most;
}

void Router::dispatch(const Route& route, Request& req, Response& res) const {
    try {
        for (const auto& m : middleware_) m(req, route);
        route.handler(req, res);
    } catch (const HttpError& e) {
        // Drops any stream or headers the handler set before throwing, so only the error reply is
        // sent.
        res.events = nullptr;
        res.headers.clear();
        res.json(e.status(), e.body());
    } catch (const std::exception& e) {
        // Details go to stderr only; the client gets a generic 500 body.
        std::fprintf(stderr, "kyd-api: %s %s failed: %s\n", req.method.c_str(), route.pattern.c_str(), e.what());
        res.events = nullptr;
        res.headers.clear();
        res.json(500, errorBody(statusText(500), "INTERNAL"));
    } catch (...) {
        res.events = nullptr;
        res.headers.clear();
        res.json(500, errorBody(statusText(500), "INTERNAL"));
    }
}

}  // namespace kyd::http
