#pragma once

#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::modules::fy {

// /fy: the company's financial years, the caller's current year, and the
// year's life: create, close, lock, unlock.
void mount(http::Router& router, const http::AppContext& app);

}  // namespace kyd::modules::fy
