/*
 * Runs a real HTTP server for tests and gives them a client for it. ApiServer migrates the given
 * database, starts the server on a free loopback port in a background thread, and stops it and
 * resets the test clock when destroyed. call sends JSON and parses JSON replies into a Reply.
 * companyHeaders builds the working-context headers the company routes read. runMainFlow drives
 * one full session against such a server, from bootstrapping the first administrator to signing
 * out, and checks each step's reply.
 */
#pragma once

// A real Local API server on a free loopback port over a given database, a
// small JSON client for it, and the main sign-in and working-context flow
// that every driver runs.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/drivers.hpp"
#include "db/migrations.hpp"
#include "http/server.hpp"
#include "support.hpp"

namespace kyd::test {

using nlohmann::json;

// Result of one request. status stays 0 and every other member stays empty when the request got no
// answer at all. body is JSON only when raw starts like a JSON object or array.
struct Reply {
    int status = 0;
    json body;
    std::string raw;
    httplib::Headers headers;
};

class ApiServer {
public:
    ApiServer(std::shared_ptr<db::Database> database, const std::string& migrationsDir, const std::string& uploads)
        : db_(std::move(database)) {
        {
            // Migrations run on a connection of their own, which is released when this block
            // closes. The server is only created after the schema is in place.
            auto conn = db_->acquire();
            db::migrate(*conn, db::loadMigrations(migrationsDir));
        }
        http::ServerOptions opts;
        // Port 0 lets the system pick a free port. bind returns the port actually chosen, which
        // call uses.
        opts.port = 0;
        opts.driver = db_->driver();
        opts.uploadsDir = uploads;
        server_ = std::make_unique<http::Server>(opts, db_);
        port_ = server_->bind();
        // listen runs on the background thread. The constructor returns once the server is bound,
        // so requests can be sent straight away.
        thread_ = std::thread([this] { server_->listen(); });
    }
    ~ApiServer() {
        // The server is stopped before the join, because the thread would not return while listen
        // is still serving. resetClock undoes any advanceClock a test made, so the next server
        // starts on the real time.
        server_->stop();
        if (thread_.joinable()) thread_.join();
        core::resetClock();
    }
    int port() const { return port_; }
    db::Database& db() { return *db_; }

    // Sends a request; `token` as bearer when not empty; extra headers.
    Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
               const std::string& token = {}, const httplib::Headers& extra = {}) {
        // Each call opens its own client. This lets several threads in the tests send requests at
        // once without sharing one.
        httplib::Client cli("127.0.0.1", port_);
        httplib::Headers h = extra;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        // A null body is sent as empty text. Any method other than GET, DELETE or PATCH is sent as
        // POST.
        const std::string text = body.is_null() ? std::string() : body.dump();
        httplib::Result r = method == "GET"      ? cli.Get(path, h)
                            : method == "DELETE" ? cli.Delete(path, h, text, "application/json")
                            : method == "PATCH"  ? cli.Patch(path, h, text, "application/json")
                                                 : cli.Post(path, h, text, "application/json");
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.raw = r->body;
        out.headers = r->headers;
        // Replies that are empty, such as 204, or that are not JSON keep body as null. raw always
        // holds the text as received.
        if (!r->body.empty() && (r->body[0] == '{' || r->body[0] == '[')) out.body = json::parse(r->body);
        return out;
    }
    Reply get(const std::string& path, const std::string& token = {}, const httplib::Headers& extra = {}) {
        return call("GET", path, nullptr, token, extra);
    }
    Reply post(const std::string& path, const json& body, const std::string& token = {},
               const httplib::Headers& extra = {}) {
        return call("POST", path, body, token, extra);
    }

private:
    std::shared_ptr<db::Database> db_;
    std::unique_ptr<http::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// A location id of 0 leaves out X-Location-Id, so the request carries only the company.
inline httplib::Headers companyHeaders(std::int64_t companyId, std::int64_t locationId = 0) {
    httplib::Headers h{{"X-Company-Id", std::to_string(companyId)}};
    if (locationId) h.emplace("X-Location-Id", std::to_string(locationId));
    return h;
}

inline const char* kAdminPassword = "Str0ng-Admin-Pass";

// First start to a working context, as the screens walk it: bootstrap,
// sign-in, company creation, open, branch, year, lock and unlock, config.
inline void runMainFlow(ApiServer& api) {
    // Starts on an empty database, where the bootstrap is still needed and the new administrator
    // has no companies yet.
    EXPECT_EQ(api.get("/auth/bootstrap-status").body["needed"], true);
    auto boot = api.post("/auth/bootstrap-admin",
                         {{"name", "Administrator"}, {"email", "admin@example.com"}, {"password", kAdminPassword}});
    ASSERT_EQ(boot.status, 200) << boot.raw;
    EXPECT_EQ(boot.body["user"]["isSystemAdmin"], true);
    EXPECT_EQ(boot.body["contexts"]["companies"].size(), 0u);
    EXPECT_EQ(api.get("/auth/bootstrap-status").body["needed"], false);

    // The upper-case address signs in the user created with a lower-case one.
    auto login = api.post("/auth/login",
                          {{"login", "ADMIN@example.com"}, {"email", "ADMIN@example.com"}, {"password", kAdminPassword}});
    ASSERT_EQ(login.status, 200) << login.raw;
    const std::string token = login.body["token"];

    auto defaults = api.get("/companies/defaults?country=IN", token);
    ASSERT_EQ(defaults.status, 200) << defaults.raw;
    // The dates come from /companies/defaults, so they match the country. The reply shows the
    // GSTIN stored in upper case and the state code taken from its first two characters, "27".
    auto created = api.post("/companies",
                            {{"name", "Sharma Traders"}, {"shortName", "ST"}, {"country", "IN"}, {"currency", "INR"},
                             {"currencySymbol", "₹"}, {"locale", "en-IN"}, {"dateFormat", "DD/MM/YYYY"},
                             {"currencyFormat", "indian"}, {"fyStart", defaults.body["fyStart"]},
                             {"booksFrom", defaults.body["fyStart"]}, {"taxRegime", "in_gst"},
                             {"taxSystemCode", "IN_GST"}, {"gstEnabled", true}, {"vatEnabled", false},
                             {"hsnMandatory", true}, {"gstin", "27abcde1234f1z5"}, {"phone", nullptr}},
                            token);
    ASSERT_EQ(created.status, 201) << created.raw;
    const std::int64_t companyId = created.body["company"]["id"];
    EXPECT_EQ(created.body["company"]["gstin"], "27ABCDE1234F1Z5");
    EXPECT_EQ(created.body["company"]["stateCode"], "27");

    auto contexts = api.get("/auth/contexts", token);
    ASSERT_EQ(contexts.body["companies"].size(), 1u);
    // The new company has exactly one branch, which the contexts reply also suggests as the
    // working location.
    const std::int64_t branchId = contexts.body["companies"][0]["locations"][0]["id"];
    EXPECT_EQ(contexts.body["suggested"]["locationId"], branchId);

    auto opened = api.post("/companies/" + std::to_string(companyId) + "/open", nullptr, token);
    ASSERT_EQ(opened.status, 200) << opened.raw;
    EXPECT_EQ(opened.body["company"]["isOrgAdmin"], true);
    // The company's creator opens it as organisation administrator, with 73 permission keys.
    EXPECT_EQ(opened.body["permissions"].size(), 73u);
    EXPECT_EQ(api.post("/auth/context", {{"companyId", companyId}, {"locationId", branchId}}, token).status, 204);

    const auto h = companyHeaders(companyId, branchId);
    auto years = api.get("/fy", token, h);
    ASSERT_EQ(years.status, 200) << years.raw;
    ASSERT_EQ(years.body["financialYears"].size(), 1u);
    EXPECT_EQ(years.body["currentFinancialYear"]["startDate"], defaults.body["fyStart"]);
    const std::string fyId = std::to_string(years.body["financialYears"][0]["id"].get<std::int64_t>());
    // Lock and unlock each return 204. The year's status goes from "LOCKED" back to "OPEN", as
    // restored from prev_status.
    EXPECT_EQ(api.post("/fy/" + fyId + "/lock", {{"reason", "Audit"}}, token, h).status, 204);
    EXPECT_EQ(api.get("/fy", token, h).body["financialYears"][0]["status"], "LOCKED");
    EXPECT_EQ(api.post("/fy/" + fyId + "/unlock", {{"reason", "Correction"}}, token, h).status, 204);
    EXPECT_EQ(api.get("/fy", token, h).body["financialYears"][0]["status"], "OPEN");

    auto patched = api.call("PATCH", "/companies/" + std::to_string(companyId) + "/config",
                            {{"lockDate", "2020-01-31"}}, token, h);
    ASSERT_EQ(patched.status, 200) << patched.raw;
    EXPECT_EQ(patched.body["lockDate"], "2020-01-31");
    // The reply also carries fyDateMismatchMode, which the patch did not touch, as "reject".
    EXPECT_EQ(patched.body["fyDateMismatchMode"], "reject");

    {
        auto conn = api.db().acquire();
        // At least four audit events: company creation plus the lock and unlock seen above. The 8
        // roles are the system roles seeded for the company.
        EXPECT_GE(conn->run("SELECT COUNT(*) AS n FROM audit_events WHERE company_id = ?", {companyId}).rows[0].i64("n"),
                  4);
        EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM roles WHERE company_id = ?", {companyId}).rows[0].i64("n"), 8);
    }
    // Several tabs refreshing at once keep one session and get one pair.
    Reply tabs[3];
    std::vector<std::thread> threads;
    for (auto& tab : tabs) {
        // Each thread writes its own array element, and all threads are joined before any element
        // is read. All three send the same refresh token at the same moment.
        threads.emplace_back([&] { tab = api.post("/auth/refresh", {{"refreshToken", login.body["refreshToken"]}}); });
    }
    for (auto& t : threads) t.join();
    for (const auto& tab : tabs) {
        EXPECT_EQ(tab.status, 200) << tab.raw;
        EXPECT_EQ(tab.body["token"], tabs[0].body["token"]);
    }
    const std::string fresh = tabs[0].body["token"];
    EXPECT_EQ(api.get("/auth/me", fresh).status, 200);

    // Signing out ends the session, so the access token it held is refused right away.
    EXPECT_EQ(api.post("/auth/logout", {{"refreshToken", tabs[0].body["refreshToken"]}}, fresh).status, 204);
    EXPECT_EQ(api.get("/auth/me", fresh).status, 401);
}

}  // namespace kyd::test
