// Sign-in, sessions and the working context against a real server on a fresh
// SQLite file (the main flow also on the json store).

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <filesystem>

#include "api_server.hpp"
#include "core/access.hpp"
#include "core/crypto.hpp"
#include "core/fiscal.hpp"
#include "core/password_policy.hpp"
#include "modules/auth/service.hpp"
#include "modules/companies/seed.hpp"

namespace {

using kyd::test::ApiServer;
using kyd::test::companyHeaders;
using kyd::test::Reply;
using nlohmann::json;
namespace core = kyd::core;

// Each test gets a fresh SQLite file and uploads directory in its own temporary directory, with a
// server over them. TearDown drops the server explicitly, so it stops while the database file
// still exists.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = std::make_unique<ApiServer>(kyd::db::openSqlite(dir_ / "kyd.sqlite"), kyd::test::sqliteMigrations(),
                                           dir_ / "uploads");
    }
    void TearDown() override { api_.reset(); }

    // The first administrator; returns the sign-in reply.
    json bootstrap() {
        // Only valid on a fresh database: a second bootstrap is answered with 409.
        auto r = api_->post("/auth/bootstrap-admin", {{"name", "Administrator"},
                                                      {"email", "admin@example.com"},
                                                      {"password", kyd::test::kAdminPassword}});
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }
    json login(const std::string& who, const std::string& password) {
        // The same text goes in both login and email, so the form is accepted whichever member the
        // server reads.
        auto r = api_->post("/auth/login", {{"login", who}, {"email", who}, {"password", password}});
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }
    // Sends only the name, the first three characters of it as shortName (for example "Alpha"
    // gives "Alp"), and the country. Everything else takes the server's defaults.
    std::int64_t createCompany(const std::string& token, const std::string& name, const std::string& country = "IN") {
        auto r = api_->post("/companies", {{"name", name}, {"shortName", name.substr(0, 3)}, {"country", country}},
                            token);
        EXPECT_EQ(r.status, 201) << r.raw;
        return r.body["company"]["id"];
    }
    // A plain user made as user administration will make them: a member of
    // `companyId` holding the role with `roleCode` (or a new role with
    // `keys`).
    std::int64_t addUser(const std::string& email, bool mustChange, std::int64_t companyId = 0,
                         const std::string& roleCode = {}, const std::vector<std::string>& keys = {}) {
        // Rows are written straight into the database, bypassing the API. The user belongs to
        // tenant 1 as a plain member, and mustChange is stored as 0 or 1. A companyId of 0 makes a
        // user with no company at all.
        auto conn = api_->db().acquire();
        const std::string t = core::isoNow();
        const std::int64_t id =
            conn->run("INSERT INTO users (tenant_id, tenant_role, email, name, password_hash, must_change_password, "
                      "created_at, updated_at) VALUES (1, 'member', ?, ?, ?, ?, ?, ?)",
                      {email, std::string("User"), core::hashPassword(kUserPassword), std::int64_t{mustChange}, t, t})
                .lastInsertId;
        if (companyId) {
            conn->run("INSERT INTO memberships (user_id, company_id, role, created_at, updated_at) VALUES (?, ?, "
                      "'user', ?, ?)",
                      {id, companyId, t, t});
            std::int64_t roleId = 0;
            if (!roleCode.empty()) {
                // Looks up a role seeded with the company. rows[0] expects that code to exist.
                roleId = conn->run("SELECT id FROM roles WHERE company_id = ? AND code = ?", {companyId, roleCode})
                             .rows[0]
                             .i64("id");
            } else {
                // The custom role's name includes the email, so each user gets a role of their own
                // holding exactly the given keys.
                roleId = conn->run("INSERT INTO roles (company_id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
                                   {companyId, "Custom " + email, t, t})
                             .lastInsertId;
                for (const auto& k : keys) conn->run("INSERT INTO role_permissions VALUES (?, ?)", {roleId, k});
            }
            conn->run("INSERT INTO user_roles (user_id, company_id, role_id) VALUES (?, ?, ?)", {id, companyId, roleId});
        }
        return id;
    }
    std::int64_t firstBranch(std::int64_t companyId) {
        auto conn = api_->db().acquire();
        // Takes the first row. The tests call this on companies that were seeded with a single
        // branch.
        return conn->run("SELECT id FROM locations WHERE company_id = ?", {companyId}).rows[0].i64("id");
    }
    std::int64_t firstYear(std::int64_t companyId) {
        auto conn = api_->db().acquire();
        // Takes the first row, which is the year seeded with the company as long as the test has
        // not created another.
        return conn->run("SELECT id FROM financial_years WHERE company_id = ?", {companyId}).rows[0].i64("id");
    }

    // A password that meets the password policy, shared by every user made by addUser.
    static constexpr const char* kUserPassword = "Us3r-Password!";
    kyd::test::TempDir dir_;
    std::unique_ptr<ApiServer> api_;
};

TEST_F(AuthTest, MainFlowOnSqlite) { kyd::test::runMainFlow(*api_); }

// The same flow on the JSON store driver. It is given the SQLite migrations directory as well.
TEST(JsonStore, MainFlow) {
    kyd::test::TempDir dir;
    ApiServer api(kyd::db::openJsonStore(dir / "kyd.json"), kyd::test::sqliteMigrations(), dir / "uploads");
    kyd::test::runMainFlow(api);
}

TEST_F(AuthTest, BootstrapOnlyOnceAndWithThePasswordPolicy) {
    // A weak password is rejected before any user exists, so the bootstrap is still needed
    // afterwards.
    auto weak = api_->post("/auth/bootstrap-admin", {{"name", "A"}, {"email", "a@example.com"}, {"password", "short"}});
    EXPECT_EQ(weak.status, 400);
    EXPECT_EQ(weak.body["error"]["fieldErrors"]["password"][0], "Password must be at least 10 characters");
    EXPECT_EQ(api_->get("/auth/bootstrap-status").body["needed"], true);

    json first = bootstrap();
    EXPECT_FALSE(first["token"].get<std::string>().empty());
    EXPECT_FALSE(first["refreshToken"].get<std::string>().empty());
    EXPECT_TRUE(first["contexts"]["companies"].is_array());
    EXPECT_EQ(api_->get("/auth/bootstrap-status").body["needed"], false);

    // A second bootstrap with valid input is refused with 409, and the users table still holds
    // only the first administrator.
    auto again = api_->post("/auth/bootstrap-admin", {{"name", "Mallory"},
                                                      {"email", "mallory@example.com"},
                                                      {"password", "An0ther-Strong-One"}});
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["error"], "Already initialised");
    auto conn = api_->db().acquire();
    EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM users").rows[0].i64("n"), 1);
}

TEST_F(AuthTest, LoginByEmailOrUserNameAndOneTextForEveryFailure) {
    json admin = bootstrap();
    const std::string token = admin["token"];
    // The name is trimmed on save. The username set here is what the login at the next step
    // matches.
    auto patched = api_->call("PATCH", "/auth/me", {{"name", " Asha Admin "}, {"username", "Asha"}}, token);
    ASSERT_EQ(patched.status, 200) << patched.raw;
    EXPECT_EQ(patched.body["user"]["name"], "Asha Admin");

    // " asha " signs in as the user named "Asha": surrounding spaces and letter case do not matter
    // for the username. The email matches in any case too.
    EXPECT_EQ(login(" asha ", kyd::test::kAdminPassword)["user"]["email"], "admin@example.com");
    json byMail = login("Admin@Example.com", kyd::test::kAdminPassword);
    EXPECT_EQ(byMail["user"]["username"], "Asha");
    EXPECT_TRUE(byMail["contexts"].is_object());
    EXPECT_TRUE(byMail.contains("loginAt"));

    // A stale bearer does not stand in the way of signing in.
    auto stale = api_->post("/auth/login",
                            {{"login", "asha"}, {"email", "asha"}, {"password", kyd::test::kAdminPassword}},
                            "not-a-token");
    EXPECT_EQ(stale.status, 200);

    Reply wrong = api_->post("/auth/login", {{"login", "asha"}, {"email", "asha"}, {"password", "Wrong-Pass-123"}});
    Reply unknown = api_->post("/auth/login", {{"login", "nobody@example.com"}, {"password", "Wrong-Pass-123"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    // The raw bodies are compared, not just the status. A wrong password and an unknown account
    // produce byte-for-byte the same reply.
    EXPECT_EQ(wrong.raw, unknown.raw);
    EXPECT_EQ(wrong.body["error"], "Invalid email or password");

    // Throttled after ten failures for the same login text.
    for (int i = 0; i < 9; ++i) api_->post("/auth/login", {{"login", "nobody@example.com"}, {"password", "x"}});
    Reply throttled = api_->post("/auth/login", {{"login", "nobody@example.com"}, {"password", "x"}});
    EXPECT_EQ(throttled.status, 429);
    core::advanceClock(15 * 60 + 1);
    EXPECT_EQ(api_->post("/auth/login", {{"login", "nobody@example.com"}, {"password", "x"}}).status, 401);
}

TEST_F(AuthTest, RefreshRotatesWithAShortGraceWindow) {
    json admin = bootstrap();
    const std::string r0 = admin["refreshToken"];
    const std::string a0 = admin["token"];

    // The first refresh rotates both tokens. The access token issued with r0 stops working at
    // once.
    auto first = api_->post("/auth/refresh", {{"refreshToken", r0}});
    ASSERT_EQ(first.status, 200) << first.raw;
    const std::string a1 = first.body["token"], r1 = first.body["refreshToken"];
    EXPECT_NE(r1, r0);
    EXPECT_EQ(api_->get("/auth/me", a0).status, 401);  // the replaced access token
    EXPECT_EQ(api_->get("/auth/me", a1).status, 200);

    // A second tab refreshing with the same old token inside the window gets
    // the same pair; nothing rotates again.
    core::advanceClock(30);
    auto second = api_->post("/auth/refresh", {{"refreshToken", r0}});
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(second.body["token"], a1);
    EXPECT_EQ(second.body["refreshToken"], r1);

    // Sixty-one seconds after the first rotation r0 is refused. r1 still rotates, and that
    // rotation ends a1.
    core::advanceClock(31);
    EXPECT_EQ(api_->post("/auth/refresh", {{"refreshToken", r0}}).status, 401);
    auto third = api_->post("/auth/refresh", {{"refreshToken", r1}});
    ASSERT_EQ(third.status, 200);
    const std::string r2 = third.body["refreshToken"];
    EXPECT_EQ(api_->get("/auth/me", a1).status, 401);
    EXPECT_EQ(api_->post("/auth/refresh", {{"refreshToken", "made-up"}}).status, 401);

    // Tabs refreshing with the same token at the same moment all get one pair.
    Reply replies[3];
    std::vector<std::thread> tabs;
    // All three threads send r2 together. They must all succeed with the same new pair, and its
    // access token must be valid.
    for (auto& reply : replies) tabs.emplace_back([&] { reply = api_->post("/auth/refresh", {{"refreshToken", r2}}); });
    for (auto& t : tabs) t.join();
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body["refreshToken"], replies[0].body["refreshToken"]);
    }
    EXPECT_EQ(api_->get("/auth/me", replies[0].body["token"]).status, 200);
}

TEST_F(AuthTest, RevokedAndExpiredTokens) {
    bootstrap();
    json s = login("admin@example.com", kyd::test::kAdminPassword);
    const std::string token = s["token"], refresh = s["refreshToken"];

    // One second past the access lifetime the access token is refused, but the refresh token still
    // renews the session.
    core::advanceClock(kyd::modules::auth::kAccessTtl + 1);
    auto me = api_->get("/auth/me", token);
    EXPECT_EQ(me.status, 401);
    auto renewed = api_->post("/auth/refresh", {{"refreshToken", refresh}});
    ASSERT_EQ(renewed.status, 200);
    const std::string token2 = renewed.body["token"], refresh2 = renewed.body["refreshToken"];
    EXPECT_EQ(api_->get("/auth/me", token2).status, 200);

    // Sign-out works without a bearer and ends the session.
    EXPECT_EQ(api_->post("/auth/logout", {{"refreshToken", refresh2}}).status, 204);
    EXPECT_EQ(api_->get("/auth/me", token2).status, 401);
    EXPECT_EQ(api_->post("/auth/refresh", {{"refreshToken", refresh2}}).status, 401);
    // Signing out again with the same ended refresh token still returns 204.
    EXPECT_EQ(api_->post("/auth/logout", {{"refreshToken", refresh2}}).status, 204);

    json other = login("admin@example.com", kyd::test::kAdminPassword);
    // Past the refresh lifetime the refresh token is refused as well. A request with no bearer
    // gets 401.
    core::advanceClock(kyd::modules::auth::kRefreshTtl + 1);
    EXPECT_EQ(api_->post("/auth/refresh", {{"refreshToken", other["refreshToken"]}}).status, 401);
    EXPECT_EQ(api_->get("/auth/me").status, 401);
}

TEST_F(AuthTest, ForcedPasswordChangeBlocksEverythingElse) {
    json admin = bootstrap();
    const std::int64_t companyId = createCompany(admin["token"], "Alpha");
    addUser("temp@example.com", true, companyId, "accounts_manager");
    json s = login("temp@example.com", kUserPassword);
    const std::string token = s["token"];
    EXPECT_EQ(s["user"]["mustChangePassword"], true);

    // The must-change flag blocks company routes, profile edits and opening a company with 403 and
    // code PASSWORD_CHANGE_REQUIRED. /auth/me and /auth/contexts still answer.
    auto blocked = api_->get("/fy", token, companyHeaders(companyId));
    EXPECT_EQ(blocked.status, 403);
    EXPECT_EQ(blocked.body["code"], "PASSWORD_CHANGE_REQUIRED");
    EXPECT_EQ(api_->call("PATCH", "/auth/me", {{"name", "X"}}, token).status, 403);
    EXPECT_EQ(api_->post("/companies/" + std::to_string(companyId) + "/open", nullptr, token).status, 403);
    EXPECT_EQ(api_->get("/auth/me", token).status, 200);
    EXPECT_EQ(api_->get("/auth/contexts", token).status, 200);

    // A wrong current password is a form error, never 401.
    auto wrong = api_->post("/auth/change-password",
                            {{"currentPassword", "Not-The-One-1"}, {"newPassword", "Brand-New-Pass-9"}}, token);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body["error"], "Current password is incorrect");
    // Both problems are reported, in policy order. Meeting the length rule alone is not enough.
    auto weak = api_->post("/auth/change-password", {{"currentPassword", kUserPassword}, {"newPassword", "password123"}},
                           token);
    EXPECT_EQ(weak.status, 400);
    EXPECT_EQ(weak.body["error"]["fieldErrors"]["newPassword"],
              json({"Password must use at least 3 of: lowercase, uppercase, number, symbol",
                    "Password is too common — choose something else"}));

    EXPECT_EQ(api_->post("/auth/change-password",
                         {{"currentPassword", kUserPassword}, {"newPassword", "Brand-New-Pass-9"}}, token)
                  .status,
              204);
    // The token used to change the password is refused too. The user signs in again with the new
    // password, and the flag is cleared.
    EXPECT_EQ(api_->get("/auth/me", token).status, 401);  // every session was revoked
    json again = login("temp@example.com", "Brand-New-Pass-9");
    EXPECT_EQ(again["user"]["mustChangePassword"], false);
    EXPECT_EQ(api_->get("/fy", again["token"], companyHeaders(companyId)).status, 200);
}

TEST(PasswordPolicy, ProblemsInTheirFixedOrder) {
    struct Case {
        std::string password;
        std::vector<std::string> codes;
    };
    // Each case lists its expected codes in the order passwordProblems returns them. "Ab1!" has
    // every character class but is too short. 101 'a' plus "B1" is 103 characters and too long,
    // though it has enough classes. "Password@123" passes length and classes but is common.
    // "PASSWORD123" is both missing a class and common. One leading or trailing space is "padded".
    // The accented password passes.
    const std::vector<Case> cases = {
        {"Abcdef12!x", {}},
        {"Ab1!", {"too_short"}},
        {std::string(101, 'a') + "B1", {"too_long"}},
        {std::string(101, 'a'), {"too_long", "not_enough_classes"}},
        {" Abcdef12!x", {"padded"}},
        {"Abcdef12!x ", {"padded"}},
        {"abcdefghijk", {"not_enough_classes"}},
        {"abcdefgh12", {"not_enough_classes"}},
        {"Password@123", {"common"}},
        {"PASSWORD123", {"not_enough_classes", "common"}},
        {"short", {"too_short", "not_enough_classes"}},
        {"Ünïcödé-Pässwörd1", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& p : core::passwordProblems(c.password)) got.push_back(p.code);
        EXPECT_EQ(got, c.codes) << "\"" << c.password << "\"";
    }
    // The first problem for a one-character password carries the minimum-length message.
    EXPECT_EQ(core::passwordProblems("x")[0].message, "Password must be at least 10 characters");
}

TEST_F(AuthTest, OneCompanyCannotReachAnother) {
    json admin = bootstrap();
    const std::string adminToken = admin["token"];
    const std::int64_t a = createCompany(adminToken, "Alpha");
    const std::int64_t b = createCompany(adminToken, "Beta", "AE");
    // Bob is a member of Beta only, holding the accounts_manager role there.
    addUser("bob@example.com", false, b, "accounts_manager");
    const std::string bob = login("bob@example.com", kUserPassword)["token"];
    const std::string as = std::to_string(a);
    const std::int64_t branchA = firstBranch(a), branchB = firstBranch(b);

    auto contexts = api_->get("/auth/contexts", bob);
    ASSERT_EQ(contexts.body["companies"].size(), 1u);
    EXPECT_EQ(contexts.body["companies"][0]["id"], b);

    // Headers, path ids and body ids naming the other company.
    std::vector<Reply> denied = {
        api_->get("/fy", bob, companyHeaders(a)),
        api_->get("/fy", bob, companyHeaders(a, branchA)),
        api_->get("/fy", bob, companyHeaders(b, branchA)),
        api_->post("/companies/" + as + "/open", nullptr, bob),
        api_->post("/companies/" + as + "/open", nullptr, bob, companyHeaders(b, branchB)),
        api_->get("/companies/" + as + "/config", bob, companyHeaders(b)),
        api_->call("PATCH", "/companies/" + as + "/config", {{"lockDate", "2030-01-01"}}, bob, companyHeaders(b)),
        api_->post("/auth/context", {{"companyId", a}, {"locationId", branchA}}, bob),
        api_->post("/auth/context", {{"companyId", b}, {"locationId", branchA}}, bob),
        api_->call("DELETE", "/companies/" + std::to_string(b), nullptr, bob),
        api_->get("/companies", bob),
    };
    for (std::size_t i = 0; i < denied.size(); ++i) EXPECT_EQ(denied[i].status, 403) << i << " " << denied[i].raw;

    // A year of the other company through the path: not found, unchanged.
    const auto yearA = std::to_string(firstYear(a));
    // A year id of Alpha used under Beta's headers is looked up within Beta, so it is not found.
    // Alpha's year stays open.
    EXPECT_EQ(api_->post("/fy/" + yearA + "/lock", {{"reason", "x"}}, bob, companyHeaders(b)).status, 404);
    EXPECT_EQ(api_->post("/fy/" + yearA + "/set-current", json::object(), bob, companyHeaders(b)).status, 404);
    EXPECT_EQ(api_->get("/fy", adminToken, companyHeaders(a)).body["financialYears"][0]["status"], "OPEN");

    // Own company works; a deleted company is closed to everybody.
    EXPECT_EQ(api_->get("/fy", bob, companyHeaders(b, branchB)).status, 200);
    EXPECT_EQ(api_->post("/auth/context", {{"companyId", b}, {"locationId", branchB}}, bob).status, 204);
    // After the administrator deletes Beta, Bob's company requests get 403 and his contexts list
    // is empty.
    EXPECT_EQ(api_->call("DELETE", "/companies/" + std::to_string(b), nullptr, adminToken).status, 204);
    EXPECT_EQ(api_->get("/fy", bob, companyHeaders(b)).status, 403);
    EXPECT_EQ(api_->get("/auth/contexts", bob).body["companies"].size(), 0u);
}

TEST_F(AuthTest, FinancialYearRights) {
    json admin = bootstrap();
    const std::string adminToken = admin["token"];
    const std::int64_t c = createCompany(adminToken, "Alpha");
    // Three users: one whose custom role holds only fy.manage, one with view and unlock only, and
    // one with the seeded sales_user role.
    addUser("fy@example.com", false, c, {}, {"fy.manage"});
    addUser("unlocker@example.com", false, c, {}, {"financialYear.view", "financialYear.unlock"});
    addUser("sales@example.com", false, c, "sales_user");
    const std::string manager = login("fy@example.com", kUserPassword)["token"];
    const std::string unlocker = login("unlocker@example.com", kUserPassword)["token"];
    const std::string sales = login("sales@example.com", kUserPassword)["token"];
    const auto h = companyHeaders(c);
    auto years = api_->get("/fy", manager, h);
    ASSERT_EQ(years.status, 200) << years.raw;
    const json year = years.body["financialYears"][0];
    const std::string id = std::to_string(year["id"].get<std::int64_t>());

    EXPECT_EQ(api_->post("/fy/" + id + "/lock", {{"reason", "Audit"}}, sales, h).status, 403);
    // A whitespace-only reason is trimmed to empty, so the error is reported as a form error. A
    // reason of 501 characters fails as well.
    auto noReason = api_->post("/fy/" + id + "/lock", {{"reason", "   "}}, manager, h);
    EXPECT_EQ(noReason.status, 400);
    EXPECT_EQ(noReason.body["error"]["formErrors"][0], "Reason is required");
    EXPECT_EQ(api_->post("/fy/" + id + "/lock", {{"reason", std::string(501, 'x')}}, manager, h).status, 400);
    EXPECT_EQ(api_->post("/fy/" + id + "/lock", {{"reason", "Audit"}}, manager, h).status, 204);
    EXPECT_EQ(api_->post("/fy/" + id + "/lock", {{"reason", "Again"}}, manager, h).status, 409);
    // fy.manage grants lock but not unlock.
    EXPECT_EQ(api_->post("/fy/" + id + "/unlock", {{"reason", "Fix"}}, manager, h).status, 403);
    EXPECT_EQ(api_->post("/fy/" + id + "/unlock", {{"reason", "Fix"}}, unlocker, h).status, 204);
    // The sales user can still read the list, and sees the year back to OPEN after the unlock.
    EXPECT_EQ(api_->get("/fy", sales, h).body["financialYears"][0]["status"], "OPEN");

    // Overlap, close without and with the next year, copy of openings.
    auto overlap = api_->post("/fy", {{"startDate", year["startDate"]}, {"endDate", year["endDate"]}}, manager, h);
    EXPECT_EQ(overlap.status, 400);
    EXPECT_EQ(overlap.body["error"], "Financial year overlaps " + year["name"].get<std::string>());
    EXPECT_EQ(api_->post("/fy", {{"startDate", "2040-04-01"}, {"endDate", "2041-03-31"}}, sales, h).status, 403);
    // Closing fails with 400 while no year starts the day after this one ends. The next year is
    // then created starting exactly on that day.
    EXPECT_EQ(api_->post("/fy/" + id + "/close", json::object(), manager, h).status, 400);
    const auto end = *core::parseDate(year["endDate"]);
    const std::string nextStart = core::formatDate(core::addDays(end, 1));
    auto next = api_->post("/fy", {{"startDate", nextStart}, {"endDate", core::formatDate(core::yearEnd(core::addDays(end, 1)))},
                                   {"setCurrent", false}},
                           manager, h);
    ASSERT_EQ(next.status, 201) << next.raw;
    EXPECT_EQ(api_->post("/fy/" + id + "/close", json::object(), sales, h).status, 403);
    EXPECT_EQ(api_->post("/fy/" + id + "/close", json::object(), manager, h).status, 204);
    auto list = api_->get("/fy", manager, h).body["financialYears"];
    // Years are listed newest first, so the new year is list[0] and the closed one is list[1].
    EXPECT_EQ(list[0]["startDate"], nextStart);  // newest first
    EXPECT_EQ(list[1]["isClosed"], true);
    auto copy = api_->post("/fy/" + std::to_string(list[0]["id"].get<std::int64_t>()) + "/copy-closing-balances",
                           json::object(), manager, h);
    EXPECT_EQ(copy.status, 501);

    // The current year is each user's own choice; by default the open one.
    EXPECT_EQ(api_->get("/fy", manager, h).body["currentFinancialYear"]["id"], list[0]["id"]);
    EXPECT_EQ(api_->post("/fy/" + id + "/set-current", json::object(), sales, h).status, 204);
    EXPECT_EQ(api_->get("/fy", sales, h).body["currentFinancialYear"]["id"], year["id"]);
    EXPECT_EQ(api_->get("/fy", manager, h).body["currentFinancialYear"]["id"], list[0]["id"]);

    auto conn = api_->db().acquire();
    // Exactly one unlock event for a financial year has "Fix" in its meta, from the unlock at 916.
    EXPECT_EQ(conn->run("SELECT COUNT(*) AS n FROM audit_events WHERE entity_type = 'financial_year' AND action = "
                        "'unlock' AND meta_json LIKE '%Fix%'")
                  .rows[0]
                  .i64("n"),
              1);
}

TEST_F(AuthTest, PostingDateGuards) {
    json admin = bootstrap();
    const std::int64_t c = createCompany(admin["token"], "Alpha", "AE");
    const std::int64_t clerkId = addUser("clerk@example.com", false, c, "accounts_operator");
    const std::int64_t bossId = addUser("boss@example.com", false, c, {}, {"financialYear.overrideLock"});
    auto conn = api_->db().acquire();
    // Builds a request context as the server would for this user entering the company, with no
    // location. This lets checkPostingDate be called directly, without HTTP.
    auto contextOf = [&](std::int64_t userId) {
        kyd::http::RequestContext ctx;
        ctx.userId = userId;
        core::enterCompany(*conn, ctx, c, std::nullopt);
        return ctx;
    };
    const auto clerk = contextOf(clerkId), boss = contextOf(bossId);
    const auto fy = conn->run("SELECT id, start_date, end_date FROM financial_years WHERE company_id = ?", {c}).rows[0];
    const std::string start = fy.text("start_date"), end = fy.text("end_date");
    // Turns each outcome into a short code: "ok", the error's code member, or "VALIDATION" when
    // the error body holds a field-error object.
    auto codeOf = [&](const kyd::http::RequestContext& ctx, const std::string& date) -> std::string {
        try {
            core::checkPostingDate(*conn, ctx, date);
            return "ok";
        } catch (const kyd::http::HttpError& e) {
            return e.body().value("code", e.body()["error"].is_object() ? "VALIDATION" : "");
        }
    };
    EXPECT_EQ(codeOf(clerk, start), "ok");
    // Month 13 is not a date, which is a validation error. The day after the year's end falls
    // outside every year of the company.
    EXPECT_EQ(codeOf(clerk, "2020-13-01"), "VALIDATION");
    EXPECT_EQ(codeOf(clerk, core::formatDate(core::addDays(*core::parseDate(end), 1))), "DATE_OUTSIDE_FY");
    conn->run("UPDATE companies SET lock_date = ? WHERE id = ?", {start, c});
    // A lock date equal to the year's start blocks posting on that day for the clerk. The holder
    // of financialYear.overrideLock may still post.
    EXPECT_EQ(codeOf(clerk, start), "LOCK_DATE");
    EXPECT_EQ(codeOf(boss, start), "ok");
    conn->run("UPDATE companies SET lock_date = NULL, fy_date_mismatch_mode = 'prompt_switch' WHERE id = ?", {c});
    // The year is marked locked directly in the database. The clerk is refused with FY_LOCKED and
    // the override key passes again.
    conn->run("UPDATE financial_years SET status = 'locked' WHERE company_id = ?", {c});
    EXPECT_EQ(codeOf(clerk, end), "FY_LOCKED");
    EXPECT_EQ(codeOf(boss, end), "ok");
    // A date in no year reports the company's mismatch mode, set to prompt_switch above, in the
    // error body.
    try {
        core::checkPostingDate(*conn, clerk, "1999-01-01");
        ADD_FAILURE();
    } catch (const kyd::http::HttpError& e) {
        EXPECT_EQ(e.body()["mismatchMode"], "prompt_switch");
    }
}

TEST_F(AuthTest, CompanyCreationSeedsItsCountry) {
    json admin = bootstrap();
    const std::string token = admin["token"];
    EXPECT_EQ(api_->get("/companies/defaults?country=XX", token).status, 400);
    EXPECT_EQ(api_->get("/companies/defaults?country=AE", token).body["fyStart"].get<std::string>().substr(5), "01-01");
    EXPECT_EQ(api_->get("/companies/defaults?country=IN", token).body["fyStart"].get<std::string>().substr(5), "04-01");
    // 31 March 2026 still belongs to the Indian year that began on 1 April 2025. The next day
    // starts a new year.
    EXPECT_EQ((kyd::modules::companies::defaultFyStart("IN", {2026, 3, 31})), (core::Date{2025, 4, 1}));
    EXPECT_EQ((kyd::modules::companies::defaultFyStart("IN", {2026, 4, 1})), (core::Date{2026, 4, 1}));
    EXPECT_EQ(kyd::modules::companies::yearName({2025, 1, 1}, {2025, 12, 31}), "2025");
    EXPECT_EQ(kyd::modules::companies::yearName({2025, 4, 1}, {2026, 3, 31}), "2025-26");

    // The name is 41 characters, shortName is empty and the country is US. All three must show up
    // as field errors in one reply.
    auto bad = api_->post("/companies", {{"name", std::string(41, 'x')}, {"shortName", ""}, {"country", "US"}}, token);
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body["error"]["fieldErrors"].contains("name"));
    EXPECT_TRUE(bad.body["error"]["fieldErrors"].contains("shortName"));
    EXPECT_TRUE(bad.body["error"]["fieldErrors"].contains("country"));

    const std::int64_t in = createCompany(token, "Indus");
    const std::int64_t ae = createCompany(token, "Dune", "AE");
    auto conn = api_->db().acquire();
    auto count = [&](const std::string& sql, std::int64_t id) { return conn->run(sql, {id}).rows[0].i64("n"); };
    // Both countries get one branch, eight system roles, the cash and bank groups, and the cash,
    // sales and purchase ledgers. The tax types follow the regime: GST18 for India, VAT5 for the
    // UAE.
    for (std::int64_t id : {in, ae}) {
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM locations WHERE company_id = ?", id), 1);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM roles WHERE company_id = ? AND is_system = 1", id), 8);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM account_groups WHERE company_id = ? AND name IN ('Cash-in-Hand', "
                        "'Bank Accounts')",
                        id),
                  2);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ledgers WHERE company_id = ? AND code IN ('cash', 'sales', "
                        "'purchase')",
                        id),
                  3);
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_types WHERE company_id = ? AND code = 'GST18'", in), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_types WHERE company_id = ? AND code = 'VAT5'", ae), 1);
    EXPECT_EQ(conn->run("SELECT start_date FROM financial_years WHERE company_id = ?", {ae}).rows[0].text("start_date").substr(5),
              "01-01");

    // A plain member may not create companies.
    addUser("plain@example.com", false, in, "auditor");
    const std::string plain = login("plain@example.com", kUserPassword)["token"];
    EXPECT_EQ(api_->post("/companies", {{"name", "Nope"}, {"shortName", "N"}, {"country", "IN"}}, plain).status, 403);
    EXPECT_EQ(api_->get("/tenants/me", plain).body["isTenantAdmin"], false);
    EXPECT_EQ(api_->get("/tenants/me", token).body["isTenantAdmin"], true);
}

TEST_F(AuthTest, PhotoUploadServedWithAccessControl) {
    json admin = bootstrap();
    const std::string token = admin["token"];
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\x01');
    auto dataUrl = [](const std::string& mime, const std::string& bytes) -> std::string {
        // The buffer size from sodium_base64_ENCODED_LEN includes a terminating NUL. resize cuts
        // the string at that NUL so it does not end up in the data URL.
        std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(std::strlen(out.c_str()));
        return "data:" + mime + ";base64," + out;
    };
    // An SVG type is refused. So is an image/png label over bytes that are not a PNG, which shows
    // the content is checked and not only the declared type. An oversized upload may be refused
    // either as invalid (400) or as too large (413).
    auto svg = api_->post("/auth/me/avatar", {{"dataUrl", dataUrl("image/svg+xml", "<svg onload=alert(1)/>")}}, token);
    EXPECT_EQ(svg.status, 400);
    auto disguised = api_->post("/auth/me/avatar", {{"dataUrl", dataUrl("image/png", "<svg/>")}}, token);
    EXPECT_EQ(disguised.status, 400);
    auto big = api_->post("/auth/me/avatar",
                          {{"dataUrl", dataUrl("image/png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2'500'000, 'x'))}},
                          token);
    EXPECT_TRUE(big.status == 400 || big.status == 413) << big.status;

    // The accepted upload is the eight-byte PNG signature followed by 32 filler bytes. It is
    // stored under /uploads/avatars/ and served back byte for byte.
    auto up = api_->post("/auth/me/avatar", {{"dataUrl", dataUrl("image/png", png)}}, token);
    ASSERT_EQ(up.status, 200) << up.raw;
    const std::string path = up.body["user"]["avatarPath"];
    EXPECT_EQ(path.rfind("/uploads/avatars/", 0), 0u);

    // The token works as an access_token query parameter as well as a bearer. With no token at all
    // the file gets 401. An encoded ../ path that tries to leave the uploads directory gets 404.
    auto served = api_->get(path + "?access_token=" + token);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.raw, png);
    EXPECT_EQ(served.headers.find("X-Content-Type-Options")->second, "nosniff");
    EXPECT_EQ(api_->get(path).status, 401);
    EXPECT_EQ(api_->get("/uploads/avatars/1/..%2f..%2fkyd.sqlite", token).status, 404);

    // Another user sharing no company with the owner.
    addUser("stranger@example.com", false);
    const std::string stranger = login("stranger@example.com", kUserPassword)["token"];
    EXPECT_EQ(api_->get(path, stranger).status, 403);

    auto removed = api_->call("DELETE", "/auth/me/avatar", nullptr, token);
    EXPECT_EQ(removed.status, 200);
    EXPECT_TRUE(removed.body["user"]["avatarPath"].is_null());
    // After removal the file is gone from disk as well: the owner's avatar directory, named by
    // user id 1, is empty.
    EXPECT_EQ(api_->get(path, token).status, 404);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "uploads" / "avatars" / "1"));
}

TEST_F(AuthTest, ResetAndVerifyTokensAreSingleUseAndExpire) {
    bootstrap();
    auto forgot = api_->post("/public/forgot-password", {{"email", "admin@example.com"}});
    EXPECT_EQ(forgot.status, 200);
    EXPECT_EQ(forgot.body["mailConfigured"], false);

    std::string reset, late, verify;
    {
        auto conn = api_->db().acquire();
        // Tokens are issued straight into the database for user 1. The second expires after 60
        // seconds, the others after an hour.
        reset = kyd::modules::auth::issueAuthToken(*conn, 1, "reset", 3600);
        late = kyd::modules::auth::issueAuthToken(*conn, 1, "reset", 60);
        verify = kyd::modules::auth::issueAuthToken(*conn, 1, "verify", 3600);
        // Only the hash is stored.
        EXPECT_TRUE(conn->run("SELECT id FROM auth_tokens WHERE token_hash = ?", {reset}).empty());
    }
    // A weak new password is refused without using up the token, so the same token then resets the
    // password. A second use of it is refused.
    auto weak = api_->post("/public/reset-password", {{"token", reset}, {"password", "weak"}});
    EXPECT_EQ(weak.status, 400);
    EXPECT_TRUE(weak.body["error"]["fieldErrors"].contains("password"));
    EXPECT_EQ(api_->post("/public/reset-password", {{"token", reset}, {"password", "Reset-Pass-2024"}}).status, 200);
    auto reused = api_->post("/public/reset-password", {{"token", reset}, {"password", "Reset-Pass-2025"}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body["error"], "Reset link is invalid or has expired");
    login("admin@example.com", "Reset-Pass-2024");

    // After 61 seconds the 60-second token is refused. A verification token works once and is
    // refused the second time.
    core::advanceClock(61);
    EXPECT_EQ(api_->post("/public/reset-password", {{"token", late}, {"password", "Reset-Pass-2026"}}).status, 400);
    EXPECT_EQ(api_->post("/public/verify-email", {{"token", verify}}).status, 200);
    auto again = api_->post("/public/verify-email", {{"token", verify}});
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body["error"], "Verification link is invalid or has expired");

    // /auth/start answers 501. A GET to /auth/logout answers with a 302 redirect.
    EXPECT_EQ(api_->get("/auth/start").status, 501);
    auto out = api_->get("/auth/logout");
    EXPECT_EQ(out.status, 302);
}

}  // namespace
