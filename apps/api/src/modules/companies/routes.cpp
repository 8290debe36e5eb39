/*
 * Serves the /companies routes: country defaults for the creation form, the system-admin list,
 * creation with seeding, soft deletion, opening a company for work, and reading or patching its
 * config keys. Every reply that describes a company goes through the same column list, the
 * companies-to-company_options LEFT JOIN and companyRecord, so the defaults for an absent options
 * row are applied in one place. Creation validates the whole body with Checker before touching the
 * database, then inserts, seeds, adjusts options and audits inside one transaction. Config reads
 * and writes are driven by the configKeys table, which maps each JSON key to its table, column and
 * kind of value.
 */
#include "modules/companies/routes.hpp"

#include <set>

#include "core/access.hpp"
#include "core/audit.hpp"
#include "core/catalog.hpp"
#include "core/clock.hpp"
#include "core/input.hpp"
#include "modules/companies/seed.hpp"

namespace kyd::modules::companies {

namespace {

using core::bodyObject;
using core::textOf;
using core::trim;
using http::Access;
using http::HttpError;
using http::Request;
using http::Response;
using nlohmann::json;

// Builds route options that carry only the access level, leaving every other option at its
// default.
http::RouteOptions access(Access a) {
    http::RouteOptions o;
    o.access = a;
    return o;
}

// Maps a NULL column to JSON null, so optional fields are present in replies with a null value
// rather than left out.
json optText(const db::Row& r, const char* col) {
    auto v = r.optText(col);
    if (v) return *v;
    return nullptr;
}

// The config keys: stored in companies (lock date, FY date behaviour) and
// company_options (the switches).
struct ConfigKey {
    // The JSON name used in requests and replies; configOf also reads this key from companyRecord
    // output, so both must spell it the same way.
    const char* key;
    const char* column;
    const char* table;  // "companies" or "company_options"
    // Picks how PATCH validates the value. Date accepts a parseable date, null or an empty string,
    // and the last two clear the column. Flag accepts only booleans, stored as 1 or 0. Enum
    // accepts only a member of values.
    enum Kind { Date, Flag, Enum } kind;
    // Allowed strings, consulted only for Enum keys.
    std::set<std::string> values;
};

// Built once on first call and never changed afterwards, so PATCH can hold pointers to entries for
// the length of a request.
const std::vector<ConfigKey>& configKeys() {
    static const std::vector<ConfigKey> keys = {
        {"lockDate", "lock_date", "companies", ConfigKey::Date, {}},
        {"fyDateMismatchMode", "fy_date_mismatch_mode", "companies", ConfigKey::Enum, {"reject", "prompt_switch"}},
        {"bomEnabled", "bom_enabled", "company_options", ConfigKey::Flag, {}},
        {"boqEnabled", "boq_enabled", "company_options", ConfigKey::Flag, {}},
        {"customerSubscriptionsEnabled", "customer_subscriptions_enabled", "company_options", ConfigKey::Flag, {}},
        {"vendorSubscriptionsEnabled", "vendor_subscriptions_enabled", "company_options", ConfigKey::Flag, {}},
        {"negativeCashMode", "negative_cash_mode", "company_options", ConfigKey::Enum, {"allow", "warn", "block"}},
        {"creditLimitMode", "credit_limit_mode", "company_options", ConfigKey::Enum, {"allow", "warn", "block"}},
        {"billWiseEnabled", "bill_wise_enabled", "company_options", ConfigKey::Flag, {}},
        {"interestEnabled", "interest_enabled", "company_options", ConfigKey::Flag, {}},
    };
    return keys;
}

// The o. columns come through a LEFT JOIN, so all of them are NULL for a company without a
// company_options row; companyRecord supplies the defaults in that case.
const char* kCompanyColumns =
    "c.id, c.name, c.short_name, c.legal_name, c.trade_name, c.country, c.currency, c.currency_symbol, c.locale, "
    "c.date_format, c.currency_format, c.tax_system_code, c.tax_regime, c.gst_enabled, c.vat_enabled, c.gstin, "
    "c.vat_number, c.tin, c.pan, c.state, c.state_code, c.place_of_business, c.address, c.phone, c.email, "
    "c.logo_path, c.stamp_path, c.signature_path, c.authorized_signatory_name, c.authorized_signatory_title, "
    "c.fy_start, c.books_from, c.lock_date, c.fy_date_mismatch_mode, c.created_at, "
    "o.bom_enabled, o.boq_enabled, o.customer_subscriptions_enabled, o.vendor_subscriptions_enabled, "
    "o.negative_cash_mode, o.credit_limit_mode, o.bill_wise_enabled, o.interest_enabled, o.default_gst_rate, "
    "o.tax_calc_method, o.gst_rounding, o.gst_registration_type, o.hsn_mandatory";

// Turns one row selected with kCompanyColumns into the company JSON. NULL option flags and texts
// fall back to defaults: a NULL bill_wise_enabled reads as true, and a NULL negative_cash_mode
// reads as "warn". defaultGstRate is stored scaled by 10000, so 180000 reads back as 18.0; NULL
// also gives 18.0.
json companyRecord(const db::Row& r) {
    auto flag = [&](const char* col, bool dflt) {
        if (r.isNull(col)) return dflt;
        return r.i64(col) == 1;
    };
    auto textOr = [&](const char* col, const char* dflt) -> json {
        auto v = r.optText(col);
        return v ? *v : std::string(dflt);
    };
    return {{"id", r.i64("id")},
            {"name", r.text("name")},
            {"shortName", r.text("short_name")},
            {"legalName", optText(r, "legal_name")},
            {"tradeName", optText(r, "trade_name")},
            {"country", r.text("country")},
            {"currency", r.text("currency")},
            {"currencySymbol", optText(r, "currency_symbol")},
            {"locale", optText(r, "locale")},
            {"dateFormat", optText(r, "date_format")},
            {"currencyFormat", optText(r, "currency_format")},
            {"taxSystemCode", optText(r, "tax_system_code")},
            {"taxRegime", optText(r, "tax_regime")},
            {"gstEnabled", r.i64("gst_enabled") == 1},
            {"vatEnabled", r.i64("vat_enabled") == 1},
            {"gstin", optText(r, "gstin")},
            {"vatNumber", optText(r, "vat_number")},
            {"tin", optText(r, "tin")},
            {"pan", optText(r, "pan")},
            {"state", optText(r, "state")},
            {"stateCode", optText(r, "state_code")},
            {"placeOfBusiness", optText(r, "place_of_business")},
            {"address", optText(r, "address")},
            {"phone", optText(r, "phone")},
            {"email", optText(r, "email")},
            {"logoPath", optText(r, "logo_path")},
            {"stampPath", optText(r, "stamp_path")},
            {"signaturePath", optText(r, "signature_path")},
            {"authorizedSignatoryName", optText(r, "authorized_signatory_name")},
            {"authorizedSignatoryTitle", optText(r, "authorized_signatory_title")},
            {"fyStart", optText(r, "fy_start")},
            {"booksFrom", optText(r, "books_from")},
            {"lockDate", optText(r, "lock_date")},
            {"fyDateMismatchMode", r.text("fy_date_mismatch_mode")},
            {"timeZone", core::timeZoneOf(r.text("country"))},
            {"bomEnabled", flag("bom_enabled", false)},
            {"boqEnabled", flag("boq_enabled", false)},
            {"customerSubscriptionsEnabled", flag("customer_subscriptions_enabled", false)},
            {"vendorSubscriptionsEnabled", flag("vendor_subscriptions_enabled", false)},
            {"negativeCashMode", textOr("negative_cash_mode", "warn")},
            {"creditLimitMode", textOr("credit_limit_mode", "warn")},
            {"billWiseEnabled", flag("bill_wise_enabled", true)},
            {"interestEnabled", flag("interest_enabled", false)},
            {"defaultGstRate", r.isNull("default_gst_rate") ? 18.0 : r.f64("default_gst_rate") / 10000.0},
            {"taxCalcMethod", textOr("tax_calc_method", "exclusive")},
            {"gstRounding", textOr("gst_rounding", "nearest")},
            {"gstRegistrationType", textOr("gst_registration_type", "regular")},
            {"hsnMandatory", flag("hsn_mandatory", true)},
            {"products", json::array({"accounting"})}};
}

// Soft-deleted companies count as absent. An unknown id and one with deleted_at set both throw
// 404, which ends the request.
json loadCompany(db::Connection& conn, std::int64_t id) {
    auto rows = conn.run(std::string("SELECT ") + kCompanyColumns +
                             " FROM companies c LEFT JOIN company_options o ON o.company_id = c.id WHERE c.id = ? "
                             "AND c.deleted_at IS NULL",
                         {id})
                    .rows;
    if (rows.empty()) throw HttpError(404, "Company not found", "NOT_FOUND");
    return companyRecord(rows[0]);
}

// Projects the config keys out of a full company record, so GET, the PATCH reply and its audit
// snapshots all carry the defaults that companyRecord applies.
json configOf(const json& company) {
    json out = json::object();
    for (const auto& k : configKeys()) out[k.key] = company[k.key];
    return out;
}

// Counts only active locations. COUNT(*) always yields one row, so rows[0] exists even when the
// count is zero.
std::int64_t locationCount(db::Connection& conn, std::int64_t companyId) {
    return conn.run("SELECT COUNT(*) AS n FROM locations WHERE company_id = ? AND status = 'active'", {companyId})
        .rows[0]
        .i64("n");
}

// Validation of the creation body.
struct Checker {
    // Messages keyed by body field. Several messages can pile up for one key, and the caller
    // throws them all together once every field has been checked.
    std::map<std::string, std::vector<std::string>> errors;
    // Borrowed reference: the Checker must not outlive the request body it inspects.
    const json& body;

    // An absent or null value counts as missing, which is an error only when required; non-strings
    // are rejected. The value is trimmed and measured with core::charCount, and an optional field
    // that trims to empty is treated as absent. A required field needs at least one character, or
    // min if that is larger. On a length error the message is recorded but the trimmed value is
    // still returned, and the caller throws before using it.
    std::optional<std::string> text(const char* key, std::size_t max, bool required = false, std::size_t min = 0) {
        auto it = body.find(key);
        if (it == body.end() || it->is_null()) {
            if (required) errors[key].push_back("Required");
            return std::nullopt;
        }
        if (!it->is_string()) {
            errors[key].push_back("Must be text");
            return std::nullopt;
        }
        std::string v = trim(it->get<std::string>());
        if (v.empty() && !required) return std::nullopt;
        const std::size_t n = core::charCount(v);
        if (n < std::max<std::size_t>(min, required ? 1 : 0)) errors[key].push_back("Required");
        else if (n > max) errors[key].push_back("Must be at most " + std::to_string(max) + " characters");
        return v;
    }
    // Text of at most 64 characters that must also be one of allowed; an unlisted value is
    // reported and dropped.
    std::optional<std::string> oneOf(const char* key, const std::set<std::string>& allowed, bool required = false) {
        auto v = text(key, 64, required);
        if (v && !allowed.count(*v)) {
            errors[key].push_back("Invalid value");
            return std::nullopt;
        }
        return v;
    }
    // A non-boolean value is reported as an error, but an absent flag never is; callers fill an
    // absent flag from defaults.
    std::optional<bool> flag(const char* key) {
        auto it = body.find(key);
        if (it == body.end() || it->is_null()) return std::nullopt;
        if (!it->is_boolean()) {
            errors[key].push_back("Must be true or false");
            return std::nullopt;
        }
        return it->get<bool>();
    }
};

// Turns an unset optional into a SQL NULL parameter.
db::Value val(const std::optional<std::string>& v) {
    if (v) return *v;
    return nullptr;
}

}  // namespace

// Each handler that needs the database captures this handle by value and acquires its own
// connection per request.
void mount(http::Router& router, const http::AppContext& app) {
    auto database = app.db;

    router.get(
        "/companies/defaults",
        [](Request& req, Response& res) {
            // Returns suggested defaults only; nothing is stored.
            const std::string country = req.queryValue("country");
            if (country != "IN" && country != "AE" && country != "SA") {
                throw HttpError::validation({}, {{"country", {"Country must be IN, AE or SA"}}});
            }
            // The year start follows today's date in the country's own zone. For IN, a month
            // before April gives April 1 of the previous year, and any later month gives April 1
            // of this year. AE and SA start on January 1.
            const core::Date start = defaultFyStart(country, core::todayIn(country));
            const core::Date end = core::yearEnd(start);
            json out = {{"country", country},
                        {"fyStart", core::formatDate(start)},
                        {"fyEnd", core::formatDate(end)},
                        {"fyName", yearName(start, end)},
                        {"timeZone", core::timeZoneOf(country)}};
            // The currency, symbol and tax regime here match the fallbacks POST derives for the
            // same country. Locale and formats are form suggestions only, since POST stores them
            // as NULL when absent.
            if (country == "IN") {
                out.update({{"currency", "INR"}, {"currencySymbol", "₹"}, {"locale", "en-IN"},
                            {"dateFormat", "DD/MM/YYYY"}, {"currencyFormat", "indian"}, {"taxRegime", "in_gst"},
                            {"taxSystemCode", "IN_GST"}});
            } else if (country == "AE") {
                out.update({{"currency", "AED"}, {"currencySymbol", "AED"}, {"locale", "en-AE"},
                            {"dateFormat", "DD/MM/YYYY"}, {"currencyFormat", "western"}, {"taxRegime", "ae_vat"},
                            {"taxSystemCode", "AE_VAT"}});
            } else {
                out.update({{"currency", "SAR"}, {"currencySymbol", "SAR"}, {"locale", "en-US"},
                            {"dateFormat", "MM/DD/YYYY"}, {"currencyFormat", "western"}, {"taxRegime", "sa_vat"},
                            {"taxSystemCode", "SA_VAT"}});
            }
            res.json(out);
        },
        access(Access::User));

    router.get(
        "/companies",
        [database](Request& req, Response& res) {
            // Listing every company is limited to system administrators, even though the route
            // itself only needs a signed-in user.
            if (!req.context.isSystemAdmin) {
                throw HttpError(403, "Only system administrators can list every company", "FORBIDDEN");
            }
            auto conn = database->acquire();
            json list = json::array();
            // Deleted companies are filtered out. The id tie-break keeps companies with equal
            // names in a stable order.
            for (const auto& r : conn->run(std::string("SELECT ") + kCompanyColumns +
                                           " FROM companies c LEFT JOIN company_options o ON o.company_id = c.id "
                                           "WHERE c.deleted_at IS NULL ORDER BY c.name, c.id")
                                     .rows) {
                json c = companyRecord(r);
                // One extra count query per listed company.
                c["locationCount"] = locationCount(*conn, r.i64("id"));
                list.push_back(std::move(c));
            }
            res.json({{"companies", list}});
        },
        access(Access::User));

    router.post(
        "/companies",
        [database](Request& req, Response& res) {
            auto& ctx = req.context;
            // Tenant administrators are the owner and admin roles of the tenant; anyone else must
            // be a system administrator.
            const bool tenantAdmin = ctx.tenantRole == "owner" || ctx.tenantRole == "admin";
            if (!ctx.isSystemAdmin && !tenantAdmin) {
                throw HttpError(403, "Only system or tenant administrators can create companies", "FORBIDDEN");
            }
            const auto& body = bodyObject(req);
            // Every field is checked before anything is thrown, so one validation error lists
            // every problem in the body.
            Checker ck{{}, body};
            auto name = ck.text("name", 40, true);
            auto shortName = ck.text("shortName", 20, true);
            auto legalName = ck.text("legalName", 200);
            auto tradeName = ck.text("tradeName", 200);
            auto placeOfBusiness = ck.text("placeOfBusiness", 500);
            auto address = ck.text("address", 500);
            auto state = ck.text("state", 100);
            auto stateCode = ck.text("stateCode", 2);
            auto pan = ck.text("pan", 10);
            auto tin = ck.text("tin", 40);
            auto phone = ck.text("phone", 40);
            auto email = ck.text("email", 120);
            auto logoPath = ck.text("logoPath", 255);
            auto currencySymbol = ck.text("currencySymbol", 8);
            auto gstin = ck.text("gstin", 20);
            auto vatNumber = ck.text("vatNumber", 40);
            // Country is the only required coded field; the others fall back to values derived
            // below when absent.
            auto country = ck.oneOf("country", {"IN", "AE", "SA"}, true);
            auto currency = ck.oneOf("currency", {"INR", "AED", "SAR", "USD", "EUR", "GBP"});
            auto locale = ck.oneOf("locale", {"en-IN", "en-AE", "en-US", "en-GB", "en-SA", "ar-AE", "ar-SA"});
            auto dateFormat = ck.oneOf("dateFormat", {"DD/MM/YYYY", "MM/DD/YYYY", "YYYY-MM-DD", "DD-MM-YYYY"});
            auto currencyFormat = ck.oneOf("currencyFormat", {"indian", "western"});
            auto taxRegime = ck.oneOf("taxRegime", {"in_gst", "ae_vat", "sa_vat", "none"});
            auto taxSystemCode = ck.oneOf("taxSystemCode", {"IN_GST", "AE_VAT", "SA_VAT"});
            auto gstEnabled = ck.flag("gstEnabled");
            auto vatEnabled = ck.flag("vatEnabled");
            auto hsnMandatory = ck.flag("hsnMandatory");
            std::optional<core::Date> fyStart, booksFrom;
            // Only the first ten characters are parsed, so a YYYY-MM-DD date followed by a time is
            // accepted; a failed parse adds an error.
            if (auto v = ck.text("fyStart", 40)) {
                fyStart = core::parseDate(v->substr(0, 10));
                if (!fyStart) ck.errors["fyStart"].push_back("Must be a date (YYYY-MM-DD)");
            }
            if (auto v = ck.text("booksFrom", 40)) {
                booksFrom = core::parseDate(v->substr(0, 10));
                if (!booksFrom) ck.errors["booksFrom"].push_back("Must be a date (YYYY-MM-DD)");
            }
            // The percent as sent, or 18 when absent; it is stored later scaled by 10000.
            double gstRate = 18;
            if (body.contains("defaultGstRate") && !body["defaultGstRate"].is_null()) {
                // A non-number and a negative number produce the same error; zero is allowed.
                if (!body["defaultGstRate"].is_number() || body["defaultGstRate"].get<double>() < 0) {
                    ck.errors["defaultGstRate"].push_back("Must not be negative");
                } else {
                    gstRate = body["defaultGstRate"].get<double>();
                }
            }
            // Nothing has been written yet, so a validation failure leaves no trace in the
            // database.
            if (!ck.errors.empty()) throw HttpError::validation({}, ck.errors);

            // The GSTIN is stored upper-cased. When no stateCode was sent and the GSTIN starts
            // with two digits, those digits become the state code; a GSTIN starting 27 gives
            // stateCode 27.
            if (gstin) {
                gstin = core::lowerAscii(*gstin);
                for (char& c : *gstin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (!stateCode && gstin->size() >= 2 && std::isdigit(static_cast<unsigned char>((*gstin)[0])) &&
                    std::isdigit(static_cast<unsigned char>((*gstin)[1]))) {
                    stateCode = gstin->substr(0, 2);
                }
            }
            // Dereferencing is sound here: a missing or invalid country would have thrown in the
            // validation step above.
            const std::string ctry = *country;
            // Derived defaults, in dependency order. The regime comes from the country, the start
            // from today's default year, and books-from from the start. GST is on only for in_gst
            // and VAT only for the two VAT regimes, unless sent. The currency comes from the
            // country, and the symbol is ₹ for INR and otherwise the currency code itself. A
            // taxRegime of none gives no GST, no VAT, and no tax ledgers or tax types in
            // seedCompany.
            const std::string regime =
                taxRegime.value_or(ctry == "IN" ? "in_gst" : ctry == "AE" ? "ae_vat" : "sa_vat");
            const core::Date start = fyStart.value_or(defaultFyStart(ctry, core::todayIn(ctry)));
            const core::Date from = booksFrom.value_or(start);
            const bool gst = gstEnabled.value_or(regime == "in_gst");
            const bool vat = vatEnabled.value_or(regime == "ae_vat" || regime == "sa_vat");
            if (!currency) currency = ctry == "IN" ? "INR" : ctry == "AE" ? "AED" : "SAR";
            if (!currencySymbol) currencySymbol = *currency == "INR" ? "₹" : *currency;

            auto conn = database->acquire();
            const std::string t = core::isoNow();
            std::int64_t id = 0;
            {
                // The company row, its seed data, the option update and the audit entry are
                // written under one transaction, which is committed only after all of them
                // succeed.
                db::Transaction tx(*conn);
                // New companies always start with fy_date_mismatch_mode set to reject; the config
                // PATCH can change it later. tenant_id is NULL when the caller has no tenant.
                id = conn->run(
                             "INSERT INTO companies (tenant_id, name, short_name, legal_name, trade_name, country, "
                             "currency, currency_symbol, locale, date_format, currency_format, tax_system_code, "
                             "tax_regime, gst_enabled, vat_enabled, gstin, vat_number, tin, pan, state, state_code, "
                             "place_of_business, address, phone, email, logo_path, fy_start, books_from, "
                             "fy_date_mismatch_mode, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'reject', ?, ?, ?)",
                             {ctx.tenantId ? db::Value(*ctx.tenantId) : db::Value(nullptr), *name, *shortName,
                              val(legalName), val(tradeName), ctry, *currency, val(currencySymbol), val(locale),
                              val(dateFormat), val(currencyFormat), val(taxSystemCode), regime,
                              std::int64_t{gst ? 1 : 0}, std::int64_t{vat ? 1 : 0}, val(gstin), val(vatNumber),
                              val(tin), val(pan), val(state), val(stateCode), val(placeOfBusiness), val(address),
                              val(phone), val(email), val(logoPath), core::formatDate(start), core::formatDate(from),
                              *ctx.userId, t, t})
                         .lastInsertId;
                // Must run before the UPDATE below, because seedCompany inserts the
                // company_options row that the UPDATE changes.
                seedCompany(*conn, {.companyId = id, .creatorId = *ctx.userId, .taxRegime = regime, .fyStart = start});
                // The rate is scaled by 10000 with half-up rounding, so 12.5 becomes 125000 and 18
                // becomes 180000, matching what companyRecord divides back out. hsnMandatory
                // defaults to true.
                conn->run("UPDATE company_options SET default_gst_rate = ?, hsn_mandatory = ? WHERE company_id = ?",
                          {static_cast<std::int64_t>(gstRate * 10000 + 0.5),
                           std::int64_t{hsnMandatory.value_or(true) ? 1 : 0}, id});
                // The after snapshot is read inside the transaction, so it already includes the
                // seeded options and the rate set above.
                core::audit(*conn, ctx, {.companyId = id, .action = "create", .entityType = "company", .entityId = id,
                                         .entityLabel = *name, .summary = "Company created",
                                         .after = loadCompany(*conn, id)});
                tx.commit();
            }
            // Reloaded after commit for the reply; locationCount then counts the seeded Head
            // Office.
            json company = loadCompany(*conn, id);
            company["locationCount"] = locationCount(*conn, id);
            res.status = 201;
            res.json(201, {{"company", company}});
        },
        access(Access::User));

    router.del(
        "/companies/:id",
        [database](Request& req, Response& res) {
            if (!req.context.isSystemAdmin) {
                throw HttpError(403, "Only system administrators can delete companies", "FORBIDDEN");
            }
            const std::int64_t id = req.idParam("id");
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            // Throws 404 for an unknown or already deleted company, so a repeated DELETE fails
            // instead of auditing twice. The snapshot also feeds the audit before field.
            json before = loadCompany(*conn, id);
            // Soft delete: the row stays in place, and every read in this file skips it through
            // deleted_at IS NULL.
            conn->run("UPDATE companies SET deleted_at = ?, deleted_by = ?, updated_at = ? WHERE id = ? AND "
                      "deleted_at IS NULL",
                      {core::isoNow(), *req.context.userId, core::isoNow(), id});
            core::audit(*conn, req.context, {.companyId = id, .action = "delete", .entityType = "company",
                                             .entityId = id, .entityLabel = before["name"].get<std::string>(),
                                             .summary = "Company deleted", .before = before});
            tx.commit();
            res.noContent();
        },
        access(Access::User));

    router.post(
        "/companies/:id/open",
        [database](Request& req, Response& res) {
            const auto& ctx = req.context;
            auto conn = database->acquire();
            // This handler reads ctx.companyId and never the :id path parameter.
            json company = loadCompany(*conn, *ctx.companyId);
            json permissions = json::array();
            // Permissions are listed in catalog order, keeping only the keys the context grants.
            for (const auto& p : core::catalog().permissions) {
                if (ctx.permissions.count(p.key)) permissions.push_back(p.key);
            }
            // Only active locations that usableLocations also returns for this user appear,
            // default location first, then by name.
            auto usable = core::usableLocations(*conn, *ctx.userId, *ctx.companyId, ctx.isOrgAdmin);
            json locations = json::array();
            for (const auto& l : conn->run("SELECT id, name, code, address, phone, warehouse_name, state, gstin, "
                                           "is_default FROM locations WHERE company_id = ? AND status = 'active' "
                                           "ORDER BY is_default DESC, name, id",
                                           {*ctx.companyId})
                                      .rows) {
                // Linear search for each row; a location missing from the usable list is skipped.
                if (std::find(usable.begin(), usable.end(), l.i64("id")) == usable.end()) continue;
                locations.push_back({{"id", l.i64("id")},
                                     {"name", l.text("name")},
                                     {"code", l.text("code")},
                                     {"address", optText(l, "address")},
                                     {"phone", optText(l, "phone")},
                                     {"warehouseName", optText(l, "warehouse_name")},
                                     {"state", optText(l, "state")},
                                     {"gstin", optText(l, "gstin")},
                                     {"isDefault", l.i64("is_default") == 1}});
            }
            company["isOrgAdmin"] = ctx.isOrgAdmin;
            company["isSystemAdmin"] = ctx.isSystemAdmin;
            // Here locationCount is the number of locations this user may use, not every active
            // location as in the list and create replies.
            company["locationCount"] = locations.size();
            res.json({{"company", company},
                      {"products", json::array({"accounting"})},
                      {"permissions", permissions},
                      {"locations", locations},
                      {"roleCodes", ctx.roleCodes},
                      {"role", ctx.membershipRole.empty() ? json("admin") : json(ctx.membershipRole)},
                      {"dashboard", ctx.dashboard},
                      {"today", core::formatDate(core::todayIn(ctx.country))}});
        },
        access(Access::Company));

    router.get(
        "/companies/:id/config",
        [database](Request& req, Response& res) {
            auto conn = database->acquire();
            // Config comes from the full company record, so option keys show their defaults when
            // no options row exists.
            res.json(configOf(loadCompany(*conn, *req.context.companyId)));
        },
        access(Access::Company));

    router.patch(
        "/companies/:id/config",
        [database](Request& req, Response& res) {
            // Requires the company.settings permission.
            core::requireAny(req.context, {"company.settings"});
            const auto& body = bodyObject(req);
            std::map<std::string, std::vector<std::string>> errors;
            std::vector<std::pair<const ConfigKey*, db::Value>> changes;
            // Keys absent from the body are left alone, and unknown body keys are ignored. Every
            // sent key is checked before anything is written, and all errors are returned
            // together.
            for (const auto& k : configKeys()) {
                if (!body.contains(k.key)) continue;
                const json& v = body[k.key];
                if (k.kind == ConfigKey::Date) {
                    // For a Date key, null or an empty string clears the column; any other string
                    // must parse in full as a date.
                    if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) {
                        changes.push_back({&k, nullptr});
                    } else if (v.is_string() && core::parseDate(v.get<std::string>())) {
                        changes.push_back({&k, v.get<std::string>()});
                    } else {
                        errors[k.key].push_back("Must be a date (YYYY-MM-DD) or null");
                    }
                } else if (k.kind == ConfigKey::Flag) {
                    if (v.is_boolean()) changes.push_back({&k, std::int64_t{v.get<bool>() ? 1 : 0}});
                    else errors[k.key].push_back("Must be true or false");
                } else {
                    // An Enum value must exactly match a member of the key's values set.
                    if (v.is_string() && k.values.count(v.get<std::string>())) changes.push_back({&k, v.get<std::string>()});
                    else errors[k.key].push_back("Invalid value");
                }
            }
            if (!errors.empty()) throw HttpError::validation({}, errors);
            const std::int64_t id = *req.context.companyId;
            auto conn = database->acquire();
            db::Transaction tx(*conn);
            // The before and after snapshots are read inside the transaction, so the audit entry
            // reflects exactly this update.
            json before = configOf(loadCompany(*conn, id));
            for (const auto& [k, v] : changes) {
                // Table and column names come only from the fixed configKeys entries, while the
                // value and id are bound parameters. companies is keyed by id and company_options
                // by company_id.
                const std::string where = std::string(k->table) == "companies" ? "id" : "company_id";
                // For an options key on a company without an options row, this UPDATE matches no
                // row and the reply still shows the default.
                conn->run(std::string("UPDATE ") + k->table + " SET " + k->column + " = ? WHERE " + where + " = ?",
                          {v, id});
            }
            json after = configOf(loadCompany(*conn, id));
            // An audit entry is written whenever any recognised key was sent, even if its value
            // did not change. A body with none of the keys only returns the current config.
            if (!changes.empty()) {
                core::audit(*conn, req.context, {.companyId = id, .action = "update", .entityType = "settings",
                                                 .entityId = id, .summary = "Company settings updated",
                                                 .before = before, .after = after});
            }
            tx.commit();
            res.json(after);
        },
        access(Access::Company));
}

}  // namespace kyd::modules::companies
