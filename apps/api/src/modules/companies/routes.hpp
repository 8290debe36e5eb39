#pragma once

#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::modules::companies {

// /companies: defaults, create, list, soft delete, open, and the config keys.
void mount(http::Router& router, const http::AppContext& app);

}  // namespace kyd::modules::companies
