/*
 * Provides a display-free WindowShell for tests. Title changes and file dialog requests are
 * recorded in public fields that tests read back afterwards. The open and save dialogs answer with
 * whatever path the test stored beforehand. Message dialogs do nothing, and the ask dialog always
 * answers no.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace kyd::test {

// A window shell without a display: records titles per window label and
// the file dialogs asked for, and answers them with the set paths (absent:
// cancelled).
struct FakeShell final : shell::WindowShell {
    // Labels reported to callers; the list starts with only main and tests may replace it.
    std::vector<std::string> labels{"main"};
    // Holds the last title set for each label; setTitle always reports success.
    std::map<std::string, std::string> titles;
    std::vector<std::string> dialogs;  // "kind|title|suggested name|filter:ext,ext"
    // The stored answer stays set across calls, so every open dialog returns the same value until
    // the test changes it.
    std::optional<std::string> openAnswer;
    std::optional<std::string> saveAnswer;

    std::vector<std::string> windowLabels() const override { return labels; }
    bool setTitle(const std::string& label, const std::string& title) override {
        titles[label] = title;
        return true;
    }
    void messageDialog(const std::string&, const std::string&) override {}
    bool askDialog(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> openFileDialog(const std::string& title,
                                              const std::vector<shell::FileFilter>& filters) override {
        // Open dialogs have no suggested name, so that field is empty and two bars sit next to
        // each other.
        dialogs.push_back("open|" + title + "||" + describe(filters));
        return openAnswer;
    }
    std::optional<std::string> saveFileDialog(const std::string& title, const std::string& suggested,
                                              const std::vector<shell::FileFilter>& filters) override {
        dialogs.push_back("save|" + title + "|" + suggested + "|" + describe(filters));
        return saveAnswer;
    }

    // Joins filters with semicolons, each written as name:ext,ext. For example, Images with png
    // and jpg followed by All with * gives Images:png,jpg;All:*.
    static std::string describe(const std::vector<shell::FileFilter>& filters) {
        std::string out;
        for (const auto& f : filters) {
            if (!out.empty()) out += ";";
            out += f.name + ":";
            for (size_t i = 0; i < f.extensions.size(); ++i) out += (i ? "," : "") + f.extensions[i];
        }
        return out;
    }
};

}  // namespace kyd::test
