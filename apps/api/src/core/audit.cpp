/*
 * Writes one audit row per call. The company, entity and change come from the event, while the
 * branch, the actor and the time come from the request context and the server clock.
 */
#include "core/audit.hpp"

#include "core/clock.hpp"

namespace kyd::core {

void audit(db::Connection& conn, const http::RequestContext& ctx, const AuditEvent& e) {
    // Empty strings, unset ids and null JSON all become SQL NULL. Action and entity type are
    // always written as given, even when empty.
    auto optJson = [](const nlohmann::json& j) -> db::Value {
        if (j.is_null()) return nullptr;
        return j.dump();
    };
    auto optId = [](const std::optional<std::int64_t>& v) -> db::Value {
        if (!v) return nullptr;
        return *v;
    };
    auto optText = [](const std::string& s) -> db::Value {
        if (s.empty()) return nullptr;
        return s;
    };
    conn.run(
        "INSERT INTO audit_events (company_id, location_id, created_at, actor_user_id, actor_name, actor_email, "
        "action, entity_type, entity_id, entity_label, summary, before_json, after_json, meta_json) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {optId(e.companyId), optId(ctx.locationId), isoNow(), optId(ctx.userId), optText(ctx.userName),
         optText(ctx.userEmail), e.action, e.entityType, optId(e.entityId), optText(e.entityLabel),
         optText(e.summary), optJson(e.before), optJson(e.after), optJson(e.meta)});
}

}  // namespace kyd::core
