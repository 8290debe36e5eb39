#pragma once

#include <string>

#include "http/server.hpp"

namespace kyd::modules::health {

void mount(httplib::Server& server, const std::string& prefix, const http::ServerOptions& options);

}  // namespace kyd::modules::health
