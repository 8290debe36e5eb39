#pragma once

#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::modules::auth {

// /auth/*, /tenants/me, /public/* (password reset and e-mail verification)
// and /uploads/* (stored files, with access control).
void mount(http::Router& router, const http::AppContext& app);

}  // namespace kyd::modules::auth
