#include "shell/window.hpp"

int main() {
    kyd::shell::WindowConfig config;
    return kyd::shell::runShell(config);
}
