#pragma once

// Every module mounts its routes here.

#include "http/router.hpp"
#include "http/server.hpp"

namespace kyd::modules {

void mountAll(http::Router& router, const http::AppContext& app);

}  // namespace kyd::modules
