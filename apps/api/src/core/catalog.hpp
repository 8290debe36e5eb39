#pragma once

// The permission catalogue, the implied keys, the system roles and the list
// of common passwords, read from catalog/permissions.json at the repository
// root (embedded at build time; the web UI imports the same file).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "http/router.hpp"

namespace kyd::core {

struct PermissionEntry {
    std::string key, label, group, product;
};

struct SystemRole {
    std::string code, name, description;
    std::vector<std::string> permissions;
};

struct Catalog {
    std::vector<std::string> groups;
    std::vector<PermissionEntry> permissions;
    std::map<std::string, std::vector<std::string>> implied;
    std::vector<SystemRole> roles;
    std::set<std::string> commonPasswords;
    const PermissionEntry* find(const std::string& key) const;
};

const Catalog& catalog();

// The permission test, the same rule as the page's `can`: keys under "bom."
// and "boq." are off while the company's switch is off; system and company
// administrators pass every other key; anybody else needs the key itself or
// a key that implies it.
bool can(const http::RequestContext& ctx, const std::string& key);
bool canAny(const http::RequestContext& ctx, std::initializer_list<const char*> keys);
// 403 {"error": "You do not have permission for this action", "code": "FORBIDDEN"} unless one passes.
void requireAny(const http::RequestContext& ctx, std::initializer_list<const char*> keys);

}  // namespace kyd::core
