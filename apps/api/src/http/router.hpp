#pragma once

// Routing and the request and reply types every module works with. The HTTP
// library stays inside http/server.cpp; modules see only these types.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/sse.hpp"

namespace kyd::http {

// Body limits. Routes take the default unless they say otherwise.
inline constexpr std::size_t kDefaultMaxBody = 1024 * 1024;
inline constexpr std::size_t kImageUploadMaxBody = 4 * 1024 * 1024;
inline constexpr std::size_t kLargeImportMaxBody = 256 * 1024 * 1024;

// Who is asking and in which working context; filled by middleware.
struct RequestContext {
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> companyId;
    std::optional<std::int64_t> locationId;
    std::set<std::string> permissions;
    bool isSystemAdmin = false;
    bool isOrgAdmin = false;
    // Filled with the user.
    std::int64_t sessionId = 0;
    std::string userName;
    std::string userEmail;
    bool mustChangePassword = false;
    std::optional<std::int64_t> tenantId;
    std::string tenantRole;  // owner, admin, member or empty
    // Filled with the company.
    std::string country;
    bool bomEnabled = false;
    bool boqEnabled = false;
    std::string membershipRole;  // admin or user; empty for a system administrator without membership
    std::string dashboard = "accounting";
    std::vector<std::string> roleCodes;
};

// Who may call a route. Public: anybody. User: a signed-in user. Company: a
// signed-in user working in a company (X-Company-Id, or the ":id" of a
// /companies/:id/... path) and, when sent, one of its branches (X-Location-Id).
enum class Access { Public, User, Company };

// Thrown by handlers and middleware; turned into a JSON error reply
// {"error": message, "code": code} (code left out when empty), or into the
// given body when one is set (validation summaries, extra fields).
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& message, std::string code = {})
        : std::runtime_error(message), status_(status), code_(std::move(code)) {}
    HttpError(int status, nlohmann::json body)
        : std::runtime_error("request failed"), status_(status), body_(std::move(body)) {}

    // 400 {"error": {"formErrors": [...], "fieldErrors": {field: [...]}}}
    static HttpError validation(std::vector<std::string> formErrors,
                                std::map<std::string, std::vector<std::string>> fieldErrors);

    int status() const { return status_; }
    nlohmann::json body() const;

private:
    int status_;
    std::string code_;
    nlohmann::json body_;
};

// Case-insensitive header names.
struct HeaderLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Request {
    std::string method;
    std::string path;      // the API path, without the /api prefix
    std::string fullPath;  // as received
    std::multimap<std::string, std::string, HeaderLess> headers;
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> params;  // path parameters (":id")
    std::string body;
    RequestContext context;

    std::string header(const std::string& name) const;
    bool hasQuery(const std::string& name) const { return query.count(name) > 0; }
    std::string queryValue(const std::string& name) const;
    std::string param(const std::string& name) const;
    // A path parameter that must be a positive integer id; 404 otherwise.
    std::int64_t idParam(const std::string& name) const;
    // The body parsed as JSON (parsed once); 400 when it is not valid JSON.
    const nlohmann::json& json() const;

private:
    mutable std::optional<nlohmann::json> parsed_;
};

struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    EventProducer events;  // when set, the reply is a text/event-stream

    void json(int status, const nlohmann::json& body);
    void json(const nlohmann::json& body) { json(200, body); }
    void noContent() {
        status = 204;
        body.clear();
    }
    void setHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
    // Streams server-sent events; the producer is called again and again
    // until it returns false or the client goes away.
    void streamEvents(EventProducer producer);
};

struct RouteOptions {
    std::size_t maxBody = kDefaultMaxBody;
    Access access = Access::Public;
    // Open to a user who must change the password first.
    bool duringPasswordChange = false;
    // Accepts the token as ?access_token= (image addresses cannot send headers).
    bool queryToken = false;
};

using Handler = std::function<void(Request&, Response&)>;

struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
    RouteOptions options;
};

// Runs before the handler of every matched route; throws HttpError to refuse.
using Middleware = std::function<void(Request&, const Route&)>;

class Router {
public:
    // Patterns are paths with ":name" segments, e.g. "/companies/:id/config".
    Router& add(const std::string& method, const std::string& pattern, Handler handler, RouteOptions options = {});
    Router& get(const std::string& p, Handler h, RouteOptions o = {}) { return add("GET", p, std::move(h), o); }
    Router& post(const std::string& p, Handler h, RouteOptions o = {}) { return add("POST", p, std::move(h), o); }
    Router& put(const std::string& p, Handler h, RouteOptions o = {}) { return add("PUT", p, std::move(h), o); }
    Router& patch(const std::string& p, Handler h, RouteOptions o = {}) { return add("PATCH", p, std::move(h), o); }
    Router& del(const std::string& p, Handler h, RouteOptions o = {}) { return add("DELETE", p, std::move(h), o); }
    void use(Middleware m) { middleware_.push_back(std::move(m)); }

    struct Match {
        const Route* route = nullptr;
        std::map<std::string, std::string> params;
        std::vector<std::string> allowed;  // methods of routes whose pattern matches the path
    };
    // HEAD matches GET routes.
    Match match(const std::string& method, const std::string& path) const;
    // The largest body any route accepts.
    std::size_t largestBody() const;

    // Runs middleware and the handler; HttpError and any other exception
    // become JSON error replies (500 without details for the latter).
    void dispatch(const Route& route, Request& req, Response& res) const;

private:
    std::vector<std::unique_ptr<Route>> routes_;
    std::vector<Middleware> middleware_;
};

// {"error": text} with an optional code.
nlohmann::json errorBody(const std::string& message, const std::string& code = {});
std::string statusText(int status);

}  // namespace kyd::http
