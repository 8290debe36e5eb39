/*
 * Builds the starting data of a new company: the rules for financial year names and default start
 * dates, and seedCompany. seedCompany inserts the options row, a Head Office location, the first
 * open financial year, and the catalog's roles with their permissions. It then adds the creator's
 * membership and admin role, the standard account groups, the core ledgers, and the ledgers and
 * tax types of the company's tax regime. seedCompany opens no transaction; the create route calls
 * it inside its own, after inserting the companies row.
 */
#include "modules/companies/seed.hpp"

#include <map>
#include <vector>

#include "core/catalog.hpp"

namespace kyd::modules::companies {

// A calendar year, January 1 to December 31 of one year, is named by that year alone. Any other
// span is named by the start year and the two-digit following year, so a start year ending in 99
// gets the suffix 00.
std::string yearName(core::Date start, core::Date end) {
    if (start.m == 1 && start.d == 1 && end.y == start.y && end.m == 12 && end.d == 31) return std::to_string(start.y);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", start.y, (start.y + 1) % 100);
    return buf;
}

// IN years start on April 1: April or any later month uses this year, and January to March uses
// the previous one. Every other country starts on January 1 of the current year.
core::Date defaultFyStart(const std::string& country, core::Date today) {
    if (country == "IN") return {today.m >= 4 ? today.y : today.y - 1, 4, 1};
    return {today.y, 1, 1};
}

namespace {

// A parent must appear earlier in kGroups than its children, because seedCompany resolves parent
// names through the ids of groups already inserted.
struct GroupSeed {
    const char* name;
    const char* parent;  // nullptr: a primary group
    const char* nature;
};

// Primary groups and the sub-groups other screens look up by name.
const GroupSeed kGroups[] = {
    {"Capital Account", nullptr, "liability"},
    {"Reserves & Surplus", "Capital Account", "liability"},
    {"Loans (Liability)", nullptr, "liability"},
    {"Current Liabilities", nullptr, "liability"},
    {"Duties & Taxes", "Current Liabilities", "liability"},
    {"Sundry Creditors", "Current Liabilities", "liability"},
    {"Fixed Assets", nullptr, "asset"},
    {"Current Assets", nullptr, "asset"},
    {"Cash-in-Hand", "Current Assets", "asset"},
    {"Bank Accounts", "Current Assets", "asset"},
    {"Sundry Debtors", "Current Assets", "asset"},
    {"Stock-in-Hand", "Current Assets", "asset"},
    {"Sales Accounts", nullptr, "income"},
    {"Direct Incomes", nullptr, "income"},
    {"Indirect Incomes", nullptr, "income"},
    {"Purchase Accounts", nullptr, "expense"},
    {"Direct Expenses", nullptr, "expense"},
    {"Indirect Expenses", nullptr, "expense"},
};

struct LedgerSeed {
    const char* name;
    const char* group;
    const char* code;
};

// Each group must name an entry of kGroups; seedCompany looks it up with map::at, which throws
// std::out_of_range for an unknown name.
const LedgerSeed kLedgers[] = {
    {"Cash", "Cash-in-Hand", "cash"},
    {"Sales", "Sales Accounts", "sales"},
    {"Purchase", "Purchase Accounts", "purchase"},
    {"Profit & Loss A/c", "Reserves & Surplus", "pl"},
};

// Keyed by tax regime; a regime with no entry here, such as none, gets no tax ledgers.
const std::map<std::string, std::vector<LedgerSeed>> kTaxLedgers = {
    {"in_gst",
     {{"Output CGST", "Duties & Taxes", "output_cgst"},
      {"Output SGST", "Duties & Taxes", "output_sgst"},
      {"Output IGST", "Duties & Taxes", "output_igst"},
      {"Input CGST", "Duties & Taxes", "input_cgst"},
      {"Input SGST", "Duties & Taxes", "input_sgst"},
      {"Input IGST", "Duties & Taxes", "input_igst"}}},
    {"ae_vat", {{"Output VAT", "Duties & Taxes", "output_vat"}, {"Input VAT", "Duties & Taxes", "input_vat"}}},
    {"sa_vat", {{"Output VAT", "Duties & Taxes", "output_vat"}, {"Input VAT", "Duties & Taxes", "input_vat"}}},
};

struct TaxSeed {
    const char* code;
    const char* name;
    std::int64_t rate;  // ten-thousandths of a percent
    const char* kind;
};

// Rates use the TaxSeed scale, so 50000 is 5% and 180000 is 18%. A regime with no entry gets no
// tax types.
const std::map<std::string, std::vector<TaxSeed>> kTaxTypes = {
    {"in_gst",
     {{"GST0", "GST 0%", 0, "zero"},
      {"GST5", "GST 5%", 50000, "standard"},
      {"GST12", "GST 12%", 120000, "standard"},
      {"GST18", "GST 18%", 180000, "standard"},
      {"GST28", "GST 28%", 280000, "standard"},
      {"EXEMPT", "Exempt", 0, "exempt"}}},
    {"ae_vat",
     {{"VAT5", "VAT 5% (standard)", 50000, "standard"},
      {"VAT0", "VAT 0% (zero-rated)", 0, "zero"},
      {"EXEMPT", "Exempt", 0, "exempt"}}},
    {"sa_vat",
     {{"VAT15", "VAT 15% (standard)", 150000, "standard"},
      {"VAT0", "VAT 0% (zero-rated)", 0, "zero"},
      {"EXEMPT", "Exempt", 0, "exempt"}}},
};

}  // namespace

void seedCompany(db::Connection& conn, const SeedInput& in) {
    const std::string t = core::isoNow();
    const std::int64_t c = in.companyId;

    // Only company_id is given, so the other option columns start at whatever the table supplies;
    // the create route then sets the GST rate and HSN flag on this row.
    conn.run("INSERT INTO company_options (company_id) VALUES (?)", {c});
    conn.run("INSERT INTO locations (company_id, code, name, is_default, status, created_at, updated_at) "
             "VALUES (?, 'HO', 'Head Office', 1, 'active', ?, ?)",
             {c, t, t});

    const core::Date end = core::yearEnd(in.fyStart);
    // The first year is open and marked as the company default.
    conn.run("INSERT INTO financial_years (company_id, name, start_date, end_date, status, is_company_default, "
             "created_at, updated_at) VALUES (?, ?, ?, ?, 'open', 1, ?, ?)",
             {c, yearName(in.fyStart, end), core::formatDate(in.fyStart), core::formatDate(end), t, t});

    std::int64_t adminRole = 0;
    auto insertPerm = conn.prepare("INSERT INTO role_permissions (role_id, perm_key) VALUES (?, ?)");
    // Each catalog role becomes a system role of this company, with one role_permissions row per
    // listed key; the prepared insert is reused across roles.
    for (const auto& role : core::catalog().roles) {
        const std::int64_t id = conn.run("INSERT INTO roles (company_id, code, name, description, is_system, is_active, "
                                         "created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1, ?, ?)",
                                         {c, role.code, role.name, role.description, t, t})
                                    .lastInsertId;
        // Remembers the org_admin role so the creator can be given it below. If the catalog has no
        // such role, adminRole stays 0 and no user_roles row is written.
        if (role.code == "org_admin") adminRole = id;
        for (const auto& key : role.permissions) insertPerm->run({id, key});
    }

    // The creator becomes an active member with role admin and the accounting dashboard.
    conn.run("INSERT INTO memberships (user_id, company_id, role, dashboard, is_active, created_at, updated_at) "
             "VALUES (?, ?, 'admin', 'accounting', 1, ?, ?)",
             {in.creatorId, c, t, t});
    if (adminRole) conn.run("INSERT INTO user_roles (user_id, company_id, role_id) VALUES (?, ?, ?)", {in.creatorId, c, adminRole});

    // Maps each inserted group name to its id, used to resolve parents and the groups of ledgers.
    std::map<std::string, std::int64_t> groupIds;
    for (const auto& g : kGroups) {
        db::Value parent = nullptr;
        // at throws if the parent has not been inserted yet, so the order of kGroups matters.
        if (g.parent) parent = groupIds.at(g.parent);
        groupIds[g.name] = conn.run("INSERT INTO account_groups (company_id, parent_id, name, nature, is_system, "
                                    "created_at) VALUES (?, ?, ?, ?, 1, ?)",
                                    {c, parent, std::string(g.name), std::string(g.nature), t})
                               .lastInsertId;
    }
    auto insertLedger = conn.prepare(
        "INSERT INTO ledgers (company_id, group_id, name, code, is_system, created_at) VALUES (?, ?, ?, ?, 1, ?)");
    // The core ledgers are added for every regime.
    for (const auto& l : kLedgers) insertLedger->run({c, groupIds.at(l.group), std::string(l.name), std::string(l.code), t});
    // Tax ledgers and tax types follow the regime string from the caller; a regime with no entry
    // simply skips both.
    if (auto it = kTaxLedgers.find(in.taxRegime); it != kTaxLedgers.end()) {
        for (const auto& l : it->second) {
            insertLedger->run({c, groupIds.at(l.group), std::string(l.name), std::string(l.code), t});
        }
    }
    if (auto it = kTaxTypes.find(in.taxRegime); it != kTaxTypes.end()) {
        auto insertTax = conn.prepare("INSERT INTO tax_types (company_id, regime, code, name, rate, kind, is_active, "
                                      "created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)");
        for (const auto& x : it->second) {
            insertTax->run({c, in.taxRegime, std::string(x.code), std::string(x.name), x.rate, std::string(x.kind), t});
        }
    }
}

}  // namespace kyd::modules::companies
