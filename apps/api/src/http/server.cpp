/*
 * Wraps the httplib server so every request gets a Host check, an Origin check, CORS headers,
 * per-route body limits and JSON error bodies before it reaches the Router. The pre-routing hook
 * `preRoute` sees each request first. It refuses bad Host or Origin values, answers preflights,
 * and leaves UI paths to the static mount. It also answers bodiless GET and HEAD routes directly.
 * Requests that carry a body fall through to the catch-all handlers, and `handle` runs once the
 * library has read the body. `run` copies between the library's request and response types and the
 * app's own, and streams events through a chunked provider that reads the shared `stopping` flag.
 */
#include "http/server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "modules/modules.hpp"

namespace kyd::http {

namespace {

// Sent as Access-Control-Allow-Methods only in preflight replies to an allowed origin.
const char* kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// Every request header a cross-origin page may send, listed in preflight replies.
const char* kAllowHeaders =
    "Authorization, Content-Type, Accept, X-Company-Id, X-Location-Id, X-Kyd-Desktop-Local, X-Created-From";

// Lowercases ASCII letters only; the cast through unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decides from the bind address whether Host checking is on at all; any "127." prefix, "localhost"
// or either IPv6 loopback spelling counts.
bool isLoopbackAddress(const std::string& host) {
    const std::string h = lower(host);
    return h.rfind("127.", 0) == 0 || h == "localhost" || h == "::1" || h == "[::1]";
}

// A dotted IPv4 literal in 127.0.0.0/8.
bool isLoopbackIpv4(const std::string& name) {
    if (name.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : name) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

// The name part of a Host header: "127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:80" -> "::1".
std::string hostName(const std::string& header) {
    // A bracketed IPv6 name; without a closing bracket everything after the "[" is taken.
    if (!header.empty() && header[0] == '[') {
        std::size_t end = header.find(']');
        return lower(header.substr(1, end == std::string::npos ? std::string::npos : end - 1));
    }
    // No colon means no port, and find returns npos, so the whole header is kept.
    return lower(header.substr(0, header.find(':')));
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Bridges the EventSink interface to the library's DataSink; every write checks open() first, so
// once stop() sets the flag or the client goes away each send and comment returns false.
class SinkAdapter : public EventSink {
public:
    SinkAdapter(httplib::DataSink& sink, const std::atomic<bool>& stopping) : sink_(sink), stopping_(stopping) {}
    bool send(std::string_view event, std::string_view data, std::string_view id) override {
        return write(formatEvent(event, data, id));
    }
    // An SSE comment line, which clients ignore; it ends in a blank line like an event.
    bool comment(std::string_view text) override { return write(": " + std::string(text) + "\n\n"); }
    bool open() const override { return !stopping_ && sink_.is_writable(); }

private:
    bool write(const std::string& text) {
        if (!open()) return false;
        return sink_.write(text.data(), text.size());
    }
    httplib::DataSink& sink_;
    const std::atomic<bool>& stopping_;
};

}  // namespace

// State for one server: the router and modules' context, the library server, the stop flag read by
// event streams, and the web UI settings found in the constructor.
struct Server::Impl {
    AppContext app;
    Router router;
    httplib::Server svr;
    std::atomic<bool> stopping{false};
    bool checkHost = false;
    bool hasWebRoot = false;
    std::string indexHtml;

    // None means no Origin header; Same means it equals the Host under http or https; Allowed is
    // the desktop origin or a configured one; everything else is Refused.
    enum class OriginVerdict { None, Same, Allowed, Refused };

    OriginVerdict origin(const httplib::Request& req) const {
        if (!req.has_header("Origin")) return OriginVerdict::None;
        const std::string origin = req.get_header_value("Origin");
        const std::string host = req.get_header_value("Host");
        if (!host.empty() && (origin == "http://" + host || origin == "https://" + host)) return OriginVerdict::Same;
        if (origin == kDesktopOrigin) return OriginVerdict::Allowed;
        const auto& list = app.options.corsOrigins;
        if (std::find(list.begin(), list.end(), origin) != list.end()) return OriginVerdict::Allowed;
        return OriginVerdict::Refused;
    }

    // Only enforced when the server binds a loopback address; the Host name must then be a
    // loopback name or one of the configured allowed hosts, compared case-insensitively.
    bool hostAllowed(const httplib::Request& req) const {
        if (!checkHost) return true;
        const std::string header = req.get_header_value("Host");
        if (header.empty()) return true;  // HTTP/1.0 clients may leave it out
        const std::string name = hostName(header);
        if (name == "localhost" || name == "::1" || isLoopbackIpv4(name)) return true;
        for (const auto& h : app.options.allowedHosts) {
            if (lower(h) == name) return true;
        }
        return false;
    }

    // Only Allowed origins get CORS headers; same-origin replies need none. Exposing
    // Content-Disposition lets cross-origin scripts read download file names.
    void applyCors(const httplib::Request& req, httplib::Response& res) const {
        if (origin(req) != OriginVerdict::Allowed) return;
        res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Vary", "Origin");
        res.set_header("Access-Control-Expose-Headers", "Content-Disposition");
    }

    // The API path of a request, or nothing when the path belongs to the UI.
    std::optional<std::string> apiPath(const std::string& path) const {
        // "/api/users" becomes "/users" and "/api" becomes "/"; "/apix" does not match because the
        // prefix needs the slash.
        if (path == "/api" || path.rfind("/api/", 0) == 0) {
            std::string rest = path.substr(4);
            return rest.empty() ? std::string("/") : rest;
        }
        // The web edition with a UI folder treats every other path as the UI except /health;
        // otherwise the path is the API path unchanged.
        if (app.options.runtime == "web" && hasWebRoot) {
            if (path == "/health") return path;
            return std::nullopt;
        }
        return path;
    }

    // Checks run in a fixed order: Host, then Origin, then preflight, then routing. A refused
    // request never reaches a route or a static file.
    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
        using HR = httplib::Server::HandlerResponse;
        if (!hostAllowed(req)) {
            sendJson(res, 403, errorBody("Host not allowed", "HOST_NOT_ALLOWED"));
            // A declared body is still unread, so the connection is closed rather than reused with
            // leftover bytes.
            if (declaredBody(req) > 0) res.set_header("Connection", "close");
            return HR::Handled;
        }
        const OriginVerdict verdict = origin(req);
        if (verdict == OriginVerdict::Refused) {
            sendJson(res, 403, errorBody("Origin not allowed", "ORIGIN_NOT_ALLOWED"));
            if (declaredBody(req) > 0) res.set_header("Connection", "close");
            return HR::Handled;
        }
        // A real preflight needs both an Origin and Access-Control-Request-Method; a same-origin
        // preflight gets a bare 204, and a plain OPTIONS falls through to routing.
        if (req.method == "OPTIONS" && verdict != OriginVerdict::None &&
            req.has_header("Access-Control-Request-Method")) {
            res.status = 204;
            if (verdict == OriginVerdict::Allowed) {
                res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
                res.set_header("Access-Control-Allow-Methods", kAllowMethods);
                res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
                res.set_header("Access-Control-Max-Age", "600");
                res.set_header("Vary", "Origin");
            }
            return HR::Handled;
        }
        auto path = apiPath(req.path);
        if (!path) {
            // The web UI: static files, then the single-page fallback.
            if (req.method == "GET" || req.method == "HEAD" || declaredBody(req) > 0) return HR::Unhandled;
            sendJson(res, 404, errorBody(statusText(404), "NOT_FOUND"));
            return HR::Handled;
        }
        Router::Match m = router.match(req.method, *path);
        const std::size_t declared = declaredBody(req);
        // Only very large bodies are refused unread: above eight times the default limit and above
        // the matched route's own limit, or with no route at all. Smaller oversize bodies are read
        // and then caught in handle().
        if (declared > kDefaultMaxBody * 8 && (!m.route || declared > m.route->options.maxBody)) {
            // Far too large: refuse before reading, and close the connection
            // since the body is left unread.
            if (m.route) sendJson(res, 413, errorBody(statusText(413), "PAYLOAD_TOO_LARGE"));
            else answerNoRoute(req, res, m);
            res.set_header("Connection", "close");
            applyCors(req, res);
            return HR::Handled;
        }
        if (declared > 0) return HR::Unhandled;  // read the body first, then handle()
        if (!m.route) {
            answerNoRoute(req, res, m);
            return HR::Handled;
        }
        // GET and HEAD reach here only with no declared body, so the route can run now.
        if (req.method == "GET" || req.method == "HEAD") {
            // No body to read: answer here, before the static file lookup.
            run(*m.route, std::move(m.params), *path, req, res);
            return HR::Handled;
        }
        return HR::Unhandled;  // the library reads the body, then handle() runs
    }

    // The length of the body a request announces (chunked: unknown, taken as 1).
    static std::size_t declaredBody(const httplib::Request& req) {
        // A chunked body has no known length; 1 marks it as present without making it look too
        // large. A Content-Length that is not a number gives SIZE_MAX, so it is refused unread
        // above.
        if (req.has_header("Transfer-Encoding")) return 1;
        if (!req.has_header("Content-Length")) return 0;
        try {
            return std::stoull(req.get_header_value("Content-Length"));
        } catch (...) {
            return SIZE_MAX;
        }
    }

    // 404, or 405 with Allow when the path exists for other methods (204 to a
    // plain OPTIONS).
    void answerNoRoute(const httplib::Request& req, httplib::Response& res, const Router::Match& m) const {
        // An empty allowed list means the path itself is unknown. Otherwise, with allowed {"GET",
        // "POST"}, the Allow header reads "GET, POST, OPTIONS", and a plain OPTIONS gets 204
        // instead of 405.
        if (m.allowed.empty()) {
            sendJson(res, 404, errorBody(statusText(404), "NOT_FOUND"));
        } else {
            std::string allow;
            for (const auto& a : m.allowed) allow += (allow.empty() ? "" : ", ") + a;
            if (req.method == "OPTIONS") {
                res.status = 204;
            } else {
                sendJson(res, 405, errorBody(statusText(405), "METHOD_NOT_ALLOWED"));
            }
            res.set_header("Allow", allow + ", OPTIONS");
        }
        applyCors(req, res);
    }

    // Runs after the library has read any body, and for UI GET or HEAD requests that no static
    // file matched. For those it serves index.html, read fresh from disk on each call, and answers
    // JSON 404 when the file is absent.
    void handle(const httplib::Request& req, httplib::Response& res) {
        auto path = apiPath(req.path);
        if (!path) {
            if ((req.method == "GET" || req.method == "HEAD") && !indexHtml.empty() &&
                std::filesystem::is_regular_file(indexHtml)) {
                std::ifstream in(indexHtml, std::ios::binary);
                std::string body((std::istreambuf_iterator<char>(in)), {});
                res.status = 200;
                res.set_content(body, "text/html; charset=utf-8");
                return;
            }
            sendJson(res, 404, errorBody(statusText(404), "NOT_FOUND"));
            return;
        }
        Router::Match m = router.match(req.method, *path);
        if (!m.route) {
            answerNoRoute(req, res, m);
            return;
        }
        // The per-route limit checked on the body actually read, which may be chunked or under the
        // early threshold.
        if (req.body.size() > m.route->options.maxBody) {
            sendJson(res, 413, errorBody(statusText(413), "PAYLOAD_TOO_LARGE"));
            applyCors(req, res);
            return;
        }
        run(*m.route, std::move(m.params), *path, req, res);
    }

    // Builds the app request with `path` as the API path without "/api" and `fullPath` as the path
    // received, then dispatches the route. The reply is copied back afterwards.
    void run(const Route& route, std::map<std::string, std::string> params, const std::string& path,
             const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        r.path = path;
        r.fullPath = req.path;
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        for (const auto& [k, v] : req.params) r.query.emplace(k, v);
        r.params = std::move(params);
        r.body = req.body;
        Response out;
        router.dispatch(route, r, out);

        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k, v);
        // CORS headers are set after the route's own headers, so an allowed origin always gets
        // them.
        applyCors(req, res);
        // The event stream must not be cached or held by buffering proxies such as nginx, which
        // X-Accel-Buffering tells not to buffer.
        if (out.events) {
            res.set_header("Cache-Control", "no-cache");
            res.set_header("X-Accel-Buffering", "no");
            auto producer = std::move(out.events);
            res.set_chunked_content_provider(
                "text/event-stream", [this, producer](std::size_t, httplib::DataSink& sink) {
                    SinkAdapter adapter(sink, stopping);
                    if (!adapter.open()) return false;
                    if (!producer(adapter)) sink.done();
                    return true;
                });
            return;
        }
        // A 204 or an empty body gets no content and no content type.
        if (out.status == 204 || out.body.empty()) {
            res.body.clear();
            return;
        }
        res.set_content(out.body, out.contentType.c_str());
    }
};

// Modules are mounted before bind(), which reads the largest route limit. Host checking is
// switched on only for a loopback bind address.
Server::Server(ServerOptions options, std::shared_ptr<db::Database> db) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.app.options = std::move(options);
    s.app.db = std::move(db);
    s.checkHost = isLoopbackAddress(s.app.options.host);
    modules::mountAll(s.router, s.app);

    const std::string& webRoot = s.app.options.webRoot;
    // A web root that exists serves its files at "/", and its index.html becomes the single-page
    // fallback.
    if (!webRoot.empty() && std::filesystem::is_directory(webRoot)) {
        s.hasWebRoot = true;
        s.indexHtml = webRoot + "/index.html";
        s.svr.set_mount_point("/", webRoot);
    }
    // Idle keep-alive connections are let go after two seconds.
    s.svr.set_keep_alive_timeout(2);
    s.svr.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return impl_->preRoute(req, res); });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    // Catch-all patterns for every method send whatever preRoute left unhandled to handle().
    s.svr.Get(".*", handler);
    s.svr.Post(".*", handler);
    s.svr.Put(".*", handler);
    s.svr.Patch(".*", handler);
    s.svr.Delete(".*", handler);
    s.svr.Options(".*", handler);
    // Replies the library makes itself (a body over the largest limit, a
    // malformed request) get the JSON error shape too.
    s.svr.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                         httplib::Response& res) {
        // A reply that already has a body or a stream is kept as it is; only bare library statuses
        // are rewritten. Statuses other than 413, 404 and 400 get an empty code.
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        const std::string code = res.status == 413   ? "PAYLOAD_TOO_LARGE"
                                 : res.status == 404 ? "NOT_FOUND"
                                 : res.status == 400 ? "BAD_REQUEST"
                                                     : "";
        sendJson(res, res.status, errorBody(statusText(res.status), code));
        impl_->applyCors(req, res);
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Any exception thrown from a handler becomes a generic 500 body, with no detail about the
    // exception.
    s.svr.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        sendJson(res, 500, errorBody(statusText(500), "INTERNAL"));
        impl_->applyCors(req, res);
    });
}

Server::~Server() = default;

Router& Server::router() { return impl_->router; }

const ServerOptions& Server::options() const { return impl_->app.options; }

int Server::bind() {
    // The library's own limit is the largest route limit, so anything bigger is refused with 413
    // by the library and reshaped by the error handler. Routes mounted after bind() do not raise
    // it.
    impl_->svr.set_payload_max_length(impl_->router.largestBody());
    const auto& o = impl_->app.options;
    // Port 0 lets the system pick; bind_to_any_port returns the chosen port, or -1 on failure.
    if (o.port == 0) return impl_->svr.bind_to_any_port(o.host);
    return impl_->svr.bind_to_port(o.host, o.port) ? o.port : -1;
}

bool Server::listen() { return impl_->svr.listen_after_bind(); }

void Server::stop() {
    // The flag is set before the library stops, so open event streams see open() turn false and
    // end.
    impl_->stopping = true;
    impl_->svr.stop();
}

}  // namespace kyd::http
