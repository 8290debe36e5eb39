#pragma once

// Financial years as every module sees them: the caller's current year, and
// the date checks every posting endpoint (vouchers, trade documents, point of
// sale, imports) makes before it writes, in this order:
//   LOCK_DATE        the date is on or before the company's lock date;
//   FY_LOCKED        the date falls in a locked or closed financial year;
//   DATE_OUTSIDE_FY  the date is outside the caller's current year
//                    (data.mismatchMode carries the company's behaviour).
// The first two give way to financialYear.overrideLock.

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/router.hpp"

namespace kyd::core {

// The caller's current year in the working company: their own choice
// (user_fy_current), else the open year containing the company's today, else
// the latest open year, else the latest year.
std::optional<std::int64_t> currentYearId(db::Connection& conn, const http::RequestContext& ctx);

// Throws HttpError 400 (validation) for a malformed date, 409 with the codes
// above otherwise.
void checkPostingDate(db::Connection& conn, const http::RequestContext& ctx, const std::string& date);

}  // namespace kyd::core
