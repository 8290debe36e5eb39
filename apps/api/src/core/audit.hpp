#pragma once

// Audit events, written on the caller's connection so that they commit or
// roll back with the change they describe.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "http/router.hpp"

namespace kyd::core {

struct AuditEvent {
    std::optional<std::int64_t> companyId = std::nullopt;
    std::string action = {};      // create, update, delete, lock, unlock, close, login, logout, ...
    std::string entityType = {};  // company, financial_year, settings, user, auth, ...
    std::optional<std::int64_t> entityId = std::nullopt;
    std::string entityLabel = {};
    std::string summary = {};
    nlohmann::json before = nullptr;  // null: left out
    nlohmann::json after = nullptr;
    nlohmann::json meta = nullptr;
};

void audit(db::Connection& conn, const http::RequestContext& ctx, const AuditEvent& event);

}  // namespace kyd::core
