/*
 * Serves the working company's financial years over HTTP: the list with the caller's current year,
 * creating a year, choosing the current one, and moving a year through closing, locking and
 * unlocking. Every route is mounted with company access. Lookups of an existing year go through
 * yearOf or a query filtered by the company id. Create, close, lock and unlock check the caller's
 * keys, open a transaction, change rows, write an audit event on the same connection and only then
 * commit, so a failure leaves neither the change nor its audit. A lock keeps the status it
 * replaced in prev_status, and closing, unlocking and yearJson read it back.
 */
#include "modules/fy/routes.hpp"

#include "core/audit.hpp"
#include "core/catalog.hpp"
#include "core/clock.hpp"
#include "core/fiscal.hpp"
#include "core/input.hpp"
#include "modules/companies/seed.hpp"

namespace kyd::modules::fy {

namespace {

using core::bodyObject;
using http::HttpError;
using http::Request;
using http::Response;
using nlohmann::json;

http::RouteOptions companyScoped() {
    http::RouteOptions o;
    o.access = http::Access::Company;
    return o;
}

// Upper-cases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
// std::toupper as negative values, which it does not accept. Used for the status, so 'locked' goes
// out as 'LOCKED'.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A locked year reports the status it had before the lock. For example, status 'locked' with
// prev_status 'closed' gives status "LOCKED", isLocked true and isClosed true. With prev_status
// NULL the year counts as open. isCurrent is true only when currentId is set and equals the row's
// id.
json yearJson(const db::Row& r, std::optional<std::int64_t> currentId) {
    const std::string status = r.text("status");
    const std::string effective = status == "locked" ? r.optText("prev_status").value_or("open") : status;
    // Returns JSON null for a NULL column, so lockReason, lockedAt and closedAt are always present
    // in the output, either as text or as null.
    auto opt = [&](const char* col) -> json {
        auto v = r.optText(col);
        if (v) return *v;
        return nullptr;
    };
    return {{"id", r.i64("id")},
            {"name", r.text("name")},
            {"label", r.text("name")},
            {"startDate", r.text("start_date")},
            {"endDate", r.text("end_date")},
            {"status", upper(status)},
            {"isClosed", effective == "closed"},
            {"isLocked", status == "locked"},
            {"isCurrent", currentId && *currentId == r.i64("id")},
            {"lockReason", opt("lock_reason")},
            {"lockedAt", opt("locked_at")},
            {"closedAt", opt("closed_at")}};
}

// The one column list for every query that feeds yearJson. A query that selects fewer columns
// would leave yearJson reading a column the row does not have.
const char* kYearColumns = "id, name, start_date, end_date, status, prev_status, lock_reason, locked_at, closed_at";

// The year of the path, which must belong to the working company.
db::Row yearOf(db::Connection& conn, const Request& req) {
    // Matching on both id and company means that a year id from another company finds no row. That
    // request then gets 404, the same answer as an id that does not exist.
    auto rows = conn.run(std::string("SELECT ") + kYearColumns + " FROM financial_years WHERE id = ? AND company_id = ?",
                         {req.idParam("id"), *req.context.companyId})
                    .rows;
    if (rows.empty()) throw HttpError(404, "Financial year not found", "NOT_FOUND");
    return rows[0];
}

std::string reasonOf(const Request& req) {
    // The reason is trimmed first, so whitespace alone counts as empty. An empty reason and one
    // longer than 500 characters raise the same "Reason is required" error.
    const std::string reason = core::trim(core::textOf(bodyObject(req), "reason"));
    if (reason.empty() || core::charCount(reason) > 500) {
        throw HttpError::validation({"Reason is required"}, {{"reason", {"Reason is required"}}});
    }
    return reason;
}

// Every year audit event carries the year's id and name as its entity. meta defaults to JSON null
// when a caller has nothing extra to record.
void auditYear(db::Connection& conn, const http::RequestContext& ctx, const db::Row& year, const std::string& action,
               const std::string& summary, const json& meta = nullptr) {
    core::audit(conn, ctx, {.companyId = ctx.companyId, .action = action, .entityType = "financial_year",
                            .entityId = year.i64("id"), .entityLabel = year.text("name"), .summary = summary,
                            .meta = meta});
}

}  // namespace

void mount(http::Router& router, const http::AppContext& app) {
    // Each handler captures this copy by value, so it keeps working after mount returns and app
    // goes away.
    auto database = app.db;

    router.get(
        "/fy",
        [database](Request& req, Response& res) {
            // Every member sees the years: the year select and the default
            // dates of every screen depend on them.
            auto conn = database->acquire();
            // Resolved once, before the loop. Each row is then compared against this id, so at
            // most one year has isCurrent set and becomes currentFinancialYear.
            // currentFinancialYear stays null if no row matches.
            const auto current = core::currentYearId(*conn, req.context);
            json years = json::array();
            json currentJson = nullptr;
            for (const auto& r : conn->run(std::string("SELECT ") + kYearColumns +
                                               " FROM financial_years WHERE company_id = ? ORDER BY start_date DESC",
                                           {*req.context.companyId})
                                     .rows) {
                json y = yearJson(r, current);
                if (y["isCurrent"] == true) currentJson = y;
                years.push_back(std::move(y));
            }
            res.json({{"financialYears", years},
                      {"currentFinancialYear", currentJson},
                      {"today", core::formatDate(core::todayIn(req.context.country))}});
        },
        companyScoped());

    router.post(
        "/fy",
        [database](Request& req, Response& res) {
            // Either key is enough. The date checks below run before any database work, so invalid
            // input never opens a transaction.
            core::requireAny(req.context, {"financialYear.create", "fy.manage"});
            const auto& body = bodyObject(req);
            auto start = core::parseDate(core::textOf(body, "startDate"));
            auto end = core::parseDate(core::textOf(body, "endDate"));
            if (!start || !end) {
                throw HttpError::validation({"Start and end dates are required"}, {});
            }
            if (*end < *start) throw HttpError::validation({"The end date must not be before the start date"}, {});
            // The end date is measured against the day after yearEnd(start). Any end 183 or more
            // days past that day is refused.
            if (core::daysFromCivil(*end) >= core::daysFromCivil(core::addDays(core::yearEnd(*start), 1)) + 183) {
                throw HttpError::validation({"A financial year can be at most 18 months long"}, {});
            }
            // Only a JSON true makes the new year current. A missing member counts as false.
            const bool setCurrent = body.value("setCurrent", false) == true;
            const std::string s = core::formatDate(*start), e = core::formatDate(*end);
            const std::string name = companies::yearName(*start, *end);
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            // Two date ranges overlap when the existing start is on or before the new end and the
            // existing end is on or after the new start. The comparison is done on the stored
            // YYYY-MM-DD text. For example, an existing 2025-04-01 to 2026-03-31 clashes with a
            // new 2026-03-31 to 2027-03-30 because they share one day. Ordering by start_date
            // makes the error name the earliest clashing year.
            auto overlap = conn->run("SELECT name FROM financial_years WHERE company_id = ? AND start_date <= ? AND "
                                     "end_date >= ? ORDER BY start_date",
                                     {*req.context.companyId, e, s})
                               .rows;
            // The overlap check and the insert run in one transaction, so the check is made
            // against the same state the insert goes into.
            if (!overlap.empty()) throw HttpError(400, "Financial year overlaps " + overlap[0].text("name"), "FY_OVERLAP");
            const std::string t = core::isoNow();
            const std::int64_t id = conn->run("INSERT INTO financial_years (company_id, name, start_date, end_date, "
                                              "status, is_company_default, created_at, updated_at) VALUES (?, ?, ?, ?, "
                                              "'open', 0, ?, ?)",
                                              {*req.context.companyId, name, s, e, t, t})
                                        .lastInsertId;
            // The caller's current year is one row per user and company. Deleting before inserting
            // replaces any earlier choice instead of adding a second row.
            if (setCurrent) {
                conn->run("DELETE FROM user_fy_current WHERE user_id = ? AND company_id = ?",
                          {*req.context.userId, *req.context.companyId});
                conn->run("INSERT INTO user_fy_current (user_id, company_id, fy_id) VALUES (?, ?, ?)",
                          {*req.context.userId, *req.context.companyId, id});
            }
            // The new row is read back through kYearColumns so the response has the same shape as
            // GET /fy.
            auto year = conn->run(std::string("SELECT ") + kYearColumns + " FROM financial_years WHERE id = ?", {id}).rows;
            core::audit(*conn, req.context, {.companyId = req.context.companyId, .action = "create",
                                             .entityType = "financial_year", .entityId = id, .entityLabel = name,
                                             .summary = "Financial year created",
                                             .after = {{"startDate", s}, {"endDate", e}}});
            tx.commit();
            // isCurrent in the response is true only when setCurrent was asked for. Otherwise it
            // is sent as false, without consulting currentYearId.
            res.json(201, {{"financialYear", yearJson(year[0], setCurrent ? std::optional(id) : std::nullopt)}});
        },
        companyScoped());

    router.post(
        "/fy/:id/set-current",
        [database](Request& req, Response& res) {
            // financialYear.view is enough here, because the choice affects only the caller's own
            // row in user_fy_current.
            core::requireAny(req.context, {"financialYear.view"});
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            // Runs before the delete, so an unknown or foreign year raises 404 and leaves the
            // caller's existing choice in place.
            auto year = yearOf(*conn, req);
            conn->run("DELETE FROM user_fy_current WHERE user_id = ? AND company_id = ?",
                      {*req.context.userId, *req.context.companyId});
            conn->run("INSERT INTO user_fy_current (user_id, company_id, fy_id) VALUES (?, ?, ?)",
                      {*req.context.userId, *req.context.companyId, year.i64("id")});
            tx.commit();
            res.noContent();
        },
        companyScoped());

    router.post(
        "/fy/:id/close",
        [database](Request& req, Response& res) {
            core::requireAny(req.context, {"financialYear.close", "fy.manage"});
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            auto year = yearOf(*conn, req);
            const std::string status = year.text("status");
            if (status == "closed") throw HttpError(409, "Financial year is already closed", "FY_CLOSED");
            // A locked year that was closed before the lock counts as closed too. Its real state
            // is in prev_status.
            if (status == "locked" && year.optText("prev_status").value_or("open") == "closed") {
                throw HttpError(409, "Financial year is already closed", "FY_CLOSED");
            }
            const auto end = core::parseDate(year.text("end_date"));
            // The next year must start exactly one day after this one ends. For example, an end of
            // 2026-03-31 needs a year starting on 2026-04-01. A later start does not qualify.
            const std::string nextStart = core::formatDate(core::addDays(*end, 1));
            auto next = conn->run("SELECT id FROM financial_years WHERE company_id = ? AND start_date = ?",
                                  {*req.context.companyId, nextStart})
                            .rows;
            if (next.empty()) throw HttpError(400, "Create the next financial year first", "FY_NEXT_MISSING");
            // No voucher has been posted while the ledger engine is absent, so
            // every closing balance is zero and there is nothing to carry.
            const std::string t = core::isoNow();
            // Closing a locked year keeps status 'locked' and records 'closed' in prev_status.
            // Unlocking then restores 'closed' instead of 'open'.
            if (status == "locked") {
                conn->run("UPDATE financial_years SET prev_status = 'closed', closed_by = ?, closed_at = ?, updated_at = ? "
                          "WHERE id = ?",
                          {*req.context.userId, t, t, year.i64("id")});
            } else {
                conn->run("UPDATE financial_years SET status = 'closed', closed_by = ?, closed_at = ?, updated_at = ? "
                          "WHERE id = ?",
                          {*req.context.userId, t, t, year.i64("id")});
            }
            auditYear(*conn, req.context, year, "close", "Financial year closed", {{"nextYearId", next[0].i64("id")}});
            tx.commit();
            res.noContent();
        },
        companyScoped());

    router.post(
        "/fy/:id/copy-closing-balances",
        [database](Request& req, Response&) {
            core::requireAny(req.context, {"financialYear.edit", "fy.manage"});
            auto conn = database->acquire();
            // The year is looked up first, so an unknown or foreign id gets 404 before the 501
            // answer.
            yearOf(*conn, req);
            throw HttpError(501,
                            "Closing balances cannot be carried forward yet: ledger balances are not available on "
                            "this server version",
                            "LEDGER_ENGINE_UNAVAILABLE");
        },
        companyScoped());

    router.post(
        "/fy/:id/lock",
        [database](Request& req, Response& res) {
            core::requireAny(req.context, {"financialYear.lock", "fy.manage"});
            // The reason is checked before the connection is acquired, so a missing reason costs
            // no database work.
            const std::string reason = reasonOf(req);
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            auto year = yearOf(*conn, req);
            // Closed years can be locked. Only a second lock is refused.
            if (year.text("status") == "locked") throw HttpError(409, "Financial year is already locked", "FY_LOCKED");
            const std::string t = core::isoNow();
            // SQL evaluates the right side against the row before the update. prev_status
            // therefore receives the old status, 'open' or 'closed', not 'locked'.
            conn->run("UPDATE financial_years SET prev_status = status, status = 'locked', lock_reason = ?, locked_by = ?, "
                      "locked_at = ?, updated_at = ? WHERE id = ?",
                      {reason, *req.context.userId, t, t, year.i64("id")});
            auditYear(*conn, req.context, year, "lock", "Financial year locked", {{"reason", reason}});
            tx.commit();
            res.noContent();
        },
        companyScoped());

    router.post(
        "/fy/:id/unlock",
        [database](Request& req, Response& res) {
            // Unlocking needs its own key: fy.manage alone does not grant it.
            const auto& ctx = req.context;
            // The check is written out here instead of using requireAny, so only the two admin
            // flags or the exact key pass.
            if (!(ctx.isSystemAdmin || ctx.isOrgAdmin || ctx.permissions.count("financialYear.unlock"))) {
                throw HttpError(403, "This action requires Financial Year Unlock permission.", "FORBIDDEN");
            }
            const std::string reason = reasonOf(req);
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            auto year = yearOf(*conn, req);
            if (year.text("status") != "locked") throw HttpError(409, "Financial year is not locked", "FY_NOT_LOCKED");
            // The pre-lock status comes back, defaulting to 'open' if none was kept, and
            // prev_status is cleared. lock_reason, locked_by and locked_at are left in place, so
            // yearJson still returns lockReason and lockedAt after an unlock.
            conn->run("UPDATE financial_years SET status = ?, prev_status = NULL, unlock_reason = ?, updated_at = ? "
                      "WHERE id = ?",
                      {year.optText("prev_status").value_or("open"), reason, core::isoNow(), year.i64("id")});
            auditYear(*conn, req.context, year, "unlock", "Financial year unlocked", {{"reason", reason}});
            tx.commit();
            res.noContent();
        },
        companyScoped());
}

}  // namespace kyd::modules::fy
