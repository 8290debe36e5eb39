#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kyd::app {

// kyd-api serve [options]: returns the process exit status.
int serve(const std::vector<std::string>& args);

// kyd-api setup <operation>: one JSON object in, one JSON object out.
// Failures are {"ok":false,"error":...,"code":...}; the status is 0 then too.
int setup(const std::string& operation, std::istream& in, std::ostream& out);

}  // namespace kyd::app
