#pragma once

// What a new company starts with: its first branch and financial year, the
// eight system roles, a small chart (the primary groups, cash, bank, party,
// tax and profit-and-loss groups; the Cash, Sales, Purchase, Profit & Loss
// and tax ledgers) and the tax types of its regime. The full chart of
// accounts and voucher series come with the ledger and voucher modules.

#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "db/database.hpp"

namespace kyd::modules::companies {

// "2025" for a calendar year, else "2025-26".
std::string yearName(core::Date start, core::Date end);

// The first day of the financial year containing `today` for a country:
// 1 April in India, 1 January in the UAE and Saudi Arabia.
core::Date defaultFyStart(const std::string& country, core::Date today);

struct SeedInput {
    std::int64_t companyId = 0;
    std::int64_t creatorId = 0;
    std::string taxRegime;  // in_gst, ae_vat, sa_vat or none
    core::Date fyStart;
};

void seedCompany(db::Connection& conn, const SeedInput& in);

}  // namespace kyd::modules::companies
