#pragma once

#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::modules::health {

// GET /health: {"ok":true,"runtime":...,"driver":...}, compact, in this order
// (the desktop host looks for these members as text).
void mount(http::Router& router, const http::AppContext& app);

}  // namespace kyd::modules::health
