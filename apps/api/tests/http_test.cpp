// The HTTP conventions, against a real server on a free port with a fresh
// SQLite database.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "db/drivers.hpp"
#include "db/migrations.hpp"
#include "http/server.hpp"
#include "support.hpp"

namespace {

using kyd::http::HttpError;
using kyd::http::Request;
using kyd::http::Response;
using nlohmann::json;

// Each test calls start with its own options. start opens a fresh SQLite file in the temp dir,
// applies the migrations, registers test-only routes, binds a free port and listens on a
// background thread. TearDown also copes with a test that never started a server.
class HttpTest : public ::testing::Test {
protected:
    void start(kyd::http::ServerOptions opts) {
        // Any port the caller set is overridden, so every test gets a free port from bind.
        opts.port = 0;
        db_ = kyd::db::openSqlite(dir_ / "kyd.sqlite");
        {
            // The block ends the migration connection's lifetime before the server is built over
            // the same database.
            auto conn = db_->acquire();
            kyd::db::migrate(*conn, kyd::db::loadMigrations(kyd::test::sqliteMigrations()));
        }
        server_ = std::make_unique<kyd::http::Server>(opts, db_);
        auto& r = server_->router();
        // This route has a 16-byte limit: {"a":1} (7 bytes) is echoed back, while
        // {"a":"0123456789"} (18 bytes) gets 413 in BodyLimitPerRoute.
        r.post("/test/echo", [](Request& req, Response& res) { res.json(req.json()); }, {.maxBody = 16});
        // No limit is given, so this route falls back to kDefaultMaxBody; noContent produces the
        // 204 that the limit test expects.
        r.post("/test/default", [](Request&, Response& res) { res.noContent(); });
        // The message is one that ErrorsAreJson expects never to appear in the 500 body.
        r.get("/test/boom", [](Request&, Response&) { throw std::runtime_error("secret detail"); });
        r.post("/test/validation", [](Request&, Response&) {
            // Empty form errors plus two messages for name; the expected reply nests these under
            // error as formErrors and fieldErrors.
            throw HttpError::validation({}, {{"name", {"Required", "Too short"}}});
        });
        // ErrorsAreJson expects a non-numeric id such as abc to end in 404 NOT_FOUND.
        r.get("/test/item/:id", [](Request& req, Response& res) { res.json({{"id", req.idParam("id")}}); });
        r.get("/test/events", [](Request&, Response& res) {
            // The counter sits behind a shared_ptr, so every call of the producer sees the count
            // left by the previous call.
            auto n = std::make_shared<int>(0);
            res.streamEvents([n](kyd::http::EventSink& sink) {
                // The count starts at 0, so the producer sends n=1, 2 and 3 and returns false on
                // the fourth call; ServerSentEvents expects exactly those three frames.
                if (*n == 3) return false;
                ++*n;
                // A false from send is passed on, which is the same signal as the stop on the
                // fourth call.
                return sink.send("tick", json{{"n", *n}}.dump());
            });
        });
        // An ASSERT inside this void helper returns only from start, not from the calling test.
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen(); });
    }
    void TearDown() override {
        // server_ is still null if the test failed before start built it.
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    // Each call makes a new client, so a test that needs a separate connection can get one.
    httplib::Client client() { return httplib::Client("127.0.0.1", port_); }

    kyd::test::TempDir dir_;
    std::shared_ptr<kyd::db::Database> db_;
    std::unique_ptr<kyd::http::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Sends raw requests on one connection, each after the previous reply has
// fully arrived (as a keep-alive client does), and returns all replies.
std::string rawExchange(int port, const std::vector<std::string>& requests) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect returns an empty string with no replies.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    std::string all;
    char buf[4096];
    for (const auto& request : requests) {
        // A short or failed send stops the exchange; the replies collected so far are still
        // returned.
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) break;
        std::string reply;
        // Reads until the headers are complete and the body has reached Content-Length, or until
        // recv returns 0 or less (peer closed or error).
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
            reply.append(buf, static_cast<std::size_t>(n));
            std::size_t end = reply.find("\r\n\r\n");
            std::size_t cl = reply.find("Content-Length: ");
            // Only a Content-Length found before the blank line counts. 16 is the length of
            // "Content-Length: ", so stoul reads the digits and stops at the \r. Example: headers
            // end at offset 100 with Content-Length 50, so the loop stops once 154 bytes have
            // arrived.
            if (end != std::string::npos && cl != std::string::npos && cl < end &&
                reply.size() >= end + 4 + std::stoul(reply.substr(cl + 16))) {
                break;
            }
        }
        // Replies are joined without any separator; callers search the joined text.
        all += reply;
    }
    ::close(fd);
    return all;
}

// The exact byte string is compared, so key order and the absence of whitespace are part of what
// is checked, along with the UTF-8 JSON content type.
TEST_F(HttpTest, HealthIsCompactJsonAtRootAndUnderApi) {
    start({});
    auto c = client();
    for (const char* path : {"/health", "/api/health"}) {
        auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, R"({"ok":true,"runtime":"desktop","driver":"sqlite"})");
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_F(HttpTest, HostProbeOverHttp10GetsTheHealthBody) {
    // The desktop host's own probe: a raw HTTP/1.0 request, Host without port.
    start({});
    // Connection: close makes the peer close after replying, which also ends rawExchange's read
    // loop if the reply has no Content-Length.
    const std::string reply = rawExchange(port_, {"GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"});
    // Everything after the first blank line is taken as the body.
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_NE(body.find(R"("ok":true)"), std::string::npos) << reply;
    EXPECT_NE(body.find(R"("runtime":"desktop")"), std::string::npos);
    EXPECT_NE(body.find(R"("driver":"sqlite")"), std::string::npos);
}

TEST_F(HttpTest, ErrorRepliesKeepTheConnectionUsable) {
    // A refused request with a body must not leave the body to be read as
    // the next request on the same connection.
    start({});
    const std::string body = R"({"a":"0123456789"})";
    // The first request hits, in turn, an unknown path, a GET-only path with POST, and echo with
    // 18 bytes against its 16-byte limit; each is refused while its body follows.
    for (const std::string& first : {std::string("POST /nope"), std::string("POST /health"),
                                     std::string("POST /test/echo")}) {
        std::string reply = rawExchange(
            port_, {first + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body,
                    "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"});
        // The second request's health body shows up in the joined replies only if the first body
        // was consumed and not parsed as a new request.
        EXPECT_NE(reply.find(R"({"ok":true,"runtime":"desktop","driver":"sqlite"})"), std::string::npos)
            << first << ":\n" << reply;
    }
}

// Every error case must have a string error field and the expected code, and every body is also
// searched for the thrown exception text.
TEST_F(HttpTest, ErrorsAreJson) {
    start({});
    auto c = client();
    struct Case {
        std::string method, path, body;
        int status;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"GET", "/nope", "", 404, "NOT_FOUND"},
        {"GET", "/api/nope", "", 404, "NOT_FOUND"},
        {"POST", "/health", "{}", 405, "METHOD_NOT_ALLOWED"},
        {"DELETE", "/api/health", "", 405, "METHOD_NOT_ALLOWED"},
        {"GET", "/test/boom", "", 500, "INTERNAL"},
        {"POST", "/test/echo", "{bad", 400, "INVALID_JSON"},
        {"GET", "/test/item/abc", "", 404, "NOT_FOUND"},
    };
    for (const auto& k : cases) {
        // Chooses the client call by method; any method other than GET or POST is sent as DELETE.
        httplib::Result res = k.method == "GET"    ? c.Get(k.path.c_str())
                              : k.method == "POST" ? c.Post(k.path.c_str(), k.body, "application/json")
                                                   : c.Delete(k.path.c_str());
        ASSERT_TRUE(res) << k.method << " " << k.path;
        EXPECT_EQ(res->status, k.status) << k.method << " " << k.path;
        json body = json::parse(res->body);
        EXPECT_TRUE(body["error"].is_string()) << res->body;
        EXPECT_EQ(body["code"], k.code) << k.method << " " << k.path;
        EXPECT_EQ(res->body.find("secret detail"), std::string::npos) << "500 leaks the exception text";
    }
    // The 405 reply lists the accepted methods in Allow.
    auto res = c.Post("/health", "{}", "application/json");
    EXPECT_EQ(res->get_header_value("Allow"), "GET, OPTIONS");

    // Validation errors use another shape: error is an object, not a string. The whole body is
    // compared, so no code field is present.
    res = c.Post("/test/validation", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json::parse(res->body),
              json::parse(R"({"error":{"formErrors":[],"fieldErrors":{"name":["Required","Too short"]}}})"));
}

TEST_F(HttpTest, BodyLimitPerRoute) {
    start({});
    auto c = client();
    auto ok = c.Post("/test/echo", R"({"a":1})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"a":1})");

    auto tooBig = c.Post("/test/echo", R"({"a":"0123456789"})", "application/json");
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->status, 413);
    EXPECT_EQ(json::parse(tooBig->body)["code"], "PAYLOAD_TOO_LARGE");

    // The default limit is 1 MiB.
    auto c2 = client();
    // A body of exactly kDefaultMaxBody bytes is accepted; one byte more is refused with 413.
    auto atLimit = c2.Post("/test/default", std::string(kyd::http::kDefaultMaxBody, ' '), "application/json");
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->status, 204);
    auto c3 = client();
    auto overLimit = c3.Post("/test/default", std::string(kyd::http::kDefaultMaxBody + 1, ' '), "application/json");
    ASSERT_TRUE(overLimit);
    EXPECT_EQ(overLimit->status, 413);
}

TEST_F(HttpTest, CorsOnlyForTheDesktopAndConfiguredOrigins) {
    kyd::http::ServerOptions opts;
    // One extra origin is configured; the desktop origin is allowed without being listed.
    opts.corsOrigins = {"https://books.example"};
    start(opts);
    struct Case {
        std::string origin;
        int preflight;
        bool allowed;
    };
    // The server's own address as an origin, used below for the same-origin post.
    const std::string same = "http://127.0.0.1:" + std::to_string(port_);
    const std::vector<Case> cases = {
        {kyd::http::kDesktopOrigin, 204, true},
        {"https://books.example", 204, true},
        {"http://evil.example", 403, false},
        {"null", 403, false},
        {"kyd://app.evil", 403, false},
    };
    for (const auto& k : cases) {
        auto c = client();
        // The preflight asks for lowercase x-company-id; an allowed reply must list it as
        // X-Company-Id and include PATCH among the methods.
        auto pre = c.Options("/auth/login", {{"Origin", k.origin},
                                             {"Access-Control-Request-Method", "POST"},
                                             {"Access-Control-Request-Headers", "content-type,x-company-id"}});
        ASSERT_TRUE(pre) << k.origin;
        EXPECT_EQ(pre->status, k.preflight) << k.origin;
        auto get = c.Get("/health", {{"Origin", k.origin}});
        ASSERT_TRUE(get);
        if (k.allowed) {
            EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), k.origin);
            EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("X-Company-Id"), std::string::npos);
            EXPECT_NE(pre->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
            EXPECT_EQ(get->status, 200);
            EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), k.origin);
        } else {
            EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin")) << k.origin;
            EXPECT_EQ(get->status, 403) << k.origin;
            EXPECT_EQ(json::parse(get->body)["code"], "ORIGIN_NOT_ALLOWED");
        }
    }
    // Same origin (the web edition's own page) needs no CORS.
    auto c = client();
    auto res = c.Post("/test/echo", "{}", "application/json");
    auto sameOrigin = c.Post("/test/echo", {{"Origin", same}}, "{}", "application/json");
    ASSERT_TRUE(sameOrigin);
    EXPECT_EQ(sameOrigin->status, 200);
    // An error reply to an allowed origin carries the CORS header, so the page can read it.
    auto notFound = c.Get("/nope", {{"Origin", kyd::http::kDesktopOrigin}});
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status, 404);
    EXPECT_EQ(notFound->get_header_value("Access-Control-Allow-Origin"), kyd::http::kDesktopOrigin);
}

// Loopback names pass with or without a port, in any letter case, and as [::1], and so do
// configured hosts. Names that only begin with a loopback name, such as 127.0.0.1.evil.example,
// get 403 HOST_NOT_ALLOWED.
TEST_F(HttpTest, HostHeaderMustBeLoopbackOrConfigured) {
    kyd::http::ServerOptions opts;
    opts.allowedHosts = {"books.internal"};
    start(opts);
    const std::string p = std::to_string(port_);
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1:" + p, 200},      {"127.0.0.1", 200},         {"localhost:" + p, 200},
        {"LOCALHOST", 200},           {"[::1]:" + p, 200},        {"books.internal:" + p, 200},
        {"evil.example:" + p, 403},   {"127.0.0.1.evil.example", 403}, {"localhost.evil.example:" + p, 403},
    };
    for (const auto& [host, status] : cases) {
        auto c = client();
        auto res = c.Get("/health", {{"Host", host}});
        ASSERT_TRUE(res) << host;
        EXPECT_EQ(res->status, status) << host;
        if (status == 403) {
            EXPECT_EQ(json::parse(res->body)["code"], "HOST_NOT_ALLOWED");
        }
    }
}

// The body must be the three frames from the /test/events producer, each an event line, a data
// line and a blank line.
TEST_F(HttpTest, ServerSentEvents) {
    start({});
    auto c = client();
    auto res = c.Get("/test/events", {{"Accept", "text/event-stream"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/event-stream");
    EXPECT_EQ(res->body,
              "event: tick\ndata: {\"n\":1}\n\nevent: tick\ndata: {\"n\":2}\n\nevent: tick\ndata: {\"n\":3}\n\n");
    // With an empty event name there is no event line and id comes first, and multi-line data
    // becomes one data line per line: "a\nb" gives data: a and data: b.
    EXPECT_EQ(kyd::http::formatEvent("", "a\nb", "7"), "id: 7\ndata: a\ndata: b\n\n");
}

// With runtime web and a webRoot, the API is reached under /api and files are served from the
// root. Any other GET, even a root path that matches a test route like /test/boom, gets
// index.html, while unknown /api paths stay a JSON 404.
TEST_F(HttpTest, WebEditionServesTheUiAndTheApiUnderApi) {
    kyd::test::writeFile(dir_.path() / "web" / "index.html", "<!doctype html><p>ui</p>");
    kyd::test::writeFile(dir_.path() / "web" / "assets" / "app.js", "console.log(1)");
    kyd::http::ServerOptions opts;
    opts.runtime = "web";
    opts.webRoot = dir_ / "web";
    start(opts);
    auto c = client();
    auto health = c.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"ok":true,"runtime":"web","driver":"sqlite"})");
    // /health still answers at the root in the web edition.
    EXPECT_EQ(c.Get("/health")->status, 200);
    EXPECT_EQ(c.Get("/assets/app.js")->body, "console.log(1)");
    for (const char* page : {"/", "/companies/select", "/test/boom"}) {
        auto res = c.Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->status, 200) << page;
        EXPECT_EQ(res->body, "<!doctype html><p>ui</p>") << page;
    }
    auto missing = c.Get("/api/nope");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["code"], "NOT_FOUND");
    EXPECT_EQ(c.Get("/api/test/boom")->status, 500);
}

}  // namespace
