#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace kyd::test {

// A window shell without a display: records titles per window label.
struct FakeShell final : shell::WindowShell {
    std::vector<std::string> labels{"main"};
    std::map<std::string, std::string> titles;

    std::vector<std::string> windowLabels() const override { return labels; }
    bool setTitle(const std::string& label, const std::string& title) override {
        titles[label] = title;
        return true;
    }
    void messageDialog(const std::string&, const std::string&) override {}
    bool askDialog(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> openFileDialog(const std::string&, const std::vector<shell::FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFileDialog(const std::string&, const std::string&,
                                              const std::vector<shell::FileFilter>&) override {
        return std::nullopt;
    }
};

}  // namespace kyd::test
