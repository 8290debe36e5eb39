#pragma once

// The password policy: five checks, always reported in this order, with the
// texts the page shows for the same checks.

#include <string>
#include <vector>

namespace kyd::core {

struct PasswordProblem {
    std::string code;  // too_short, too_long, padded, not_enough_classes, common
    std::string message;
};

std::vector<PasswordProblem> passwordProblems(const std::string& password);
// 400 {"error": {"formErrors": [], "fieldErrors": {<field>: [messages]}}} when any.
void enforcePasswordPolicy(const std::string& password, const std::string& field = "password");

}  // namespace kyd::core
