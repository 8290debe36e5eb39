/*
 * Resolves the caller's current financial year, and vets a posting date against the lock date, the
 * year containing the date and that current year, throwing at the first failure. Both functions
 * dereference ctx.userId and ctx.companyId, so they need an authenticated caller inside a company.
 */
#include "core/fiscal.hpp"

#include "core/catalog.hpp"
#include "core/clock.hpp"

namespace kyd::core {

std::optional<std::int64_t> currentYearId(db::Connection& conn, const http::RequestContext& ctx) {
    // The join on f.company_id ensures that a saved choice is used only when the year belongs to
    // this company.
    auto chosen = conn.run("SELECT f.id FROM user_fy_current u JOIN financial_years f ON f.id = u.fy_id "
                           "WHERE u.user_id = ? AND u.company_id = ? AND f.company_id = ?",
                           {*ctx.userId, *ctx.companyId, *ctx.companyId})
                      .rows;
    if (!chosen.empty()) return chosen[0].i64("id");
    // Dates are fixed-width YYYY-MM-DD text, so the string comparisons in SQL order them
    // correctly.
    const std::string today = formatDate(todayIn(ctx.country));
    auto rows = conn.run("SELECT id FROM financial_years WHERE company_id = ? AND status = 'open' AND start_date <= ? "
                         "AND end_date >= ?",
                         {*ctx.companyId, today, today})
                    .rows;
    if (!rows.empty()) return rows[0].i64("id");
    // Open years sort first and then by newest start date, so this falls back to the latest open
    // year, and then to the latest year of any status.
    rows = conn.run("SELECT id FROM financial_years WHERE company_id = ? ORDER BY (CASE WHEN status = 'open' THEN 0 ELSE "
                    "1 END), start_date DESC",
                    {*ctx.companyId})
               .rows;
    if (!rows.empty()) return rows[0].i64("id");
    return std::nullopt;
}

void checkPostingDate(db::Connection& conn, const http::RequestContext& ctx, const std::string& date) {
    if (!parseDate(date)) throw http::HttpError::validation({}, {{"date", {"Must be a date (YYYY-MM-DD)"}}});
    const std::int64_t companyId = *ctx.companyId;
    const bool override = can(ctx, "financialYear.overrideLock");
    auto company = conn.run("SELECT lock_date, fy_date_mismatch_mode FROM companies WHERE id = ?", {companyId}).rows;
    if (company.empty()) throw http::HttpError(404, "Company not found", "NOT_FOUND");
    const auto lockDate = company[0].optText("lock_date");
    // Compares two YYYY-MM-DD strings as text: with a lock date of 2024-03-31, a date of
    // 2024-03-31 is refused and 2024-04-01 passes.
    if (!override && lockDate && date <= *lockDate) {
        throw http::HttpError(409, "Books are locked through " + *lockDate + ".", "LOCK_DATE");
    }
    auto years = conn.run("SELECT id, name, status FROM financial_years WHERE company_id = ? AND start_date <= ? AND "
                          "end_date >= ?",
                          {companyId, date, date})
                     .rows;
    // Only the first year found is checked, and a date that falls in no year passes this step.
    if (!override && !years.empty() && years[0].text("status") != "open") {
        throw http::HttpError(409, "Financial year " + years[0].text("name") + " is " + years[0].text("status") + ".",
                              "FY_LOCKED");
    }
    const auto currentId = currentYearId(conn, ctx);
    db::Result current;
    if (currentId) {
        current = conn.run("SELECT start_date, end_date FROM financial_years WHERE id = ?", {*currentId});
    }
    // This step applies even with the override permission, and it is skipped when no current year
    // resolves.
    if (!current.empty() &&
        (date < current.rows[0].text("start_date") || date > current.rows[0].text("end_date"))) {
        throw http::HttpError(409, nlohmann::json{{"error", "Voucher date is outside selected financial year."},
                                                  {"code", "DATE_OUTSIDE_FY"},
                                                  {"data", {{"mismatchMode", company[0].text("fy_date_mismatch_mode")}}},
                                                  {"mismatchMode", company[0].text("fy_date_mismatch_mode")}});
    }
}

}  // namespace kyd::core
