/*
 * Command-line entry that sends "serve" with all remaining arguments to the server command.
 * "setup" must carry exactly one subcommand and reads its request from standard input, writing the
 * result to standard output. Any other shape prints the usage text.
 */
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kyd-api serve [--runtime desktop|web] [--host H] [--port N] [--web-root DIR]\n"
                 "                     [--driver sqlite|json|mysql] [--sqlite-path FILE] [--json-path FILE]\n"
                 "                     [--mysql-host H] [--mysql-port N] [--mysql-user U] [--mysql-database D]\n"
                 "                     [--migrations DIR] [--cors-origin ORIGIN]... [--allowed-host NAME]...\n"
                 "                     [--port-file FILE] [--user-data DIR] [--uploads-dir DIR]\n"
                 "       kyd-api setup test|list|create|inspect|sqlite-inspect  < request.json\n"
                 "See docs/api.md for the settings and their environment variables.\n");
    // Exit status 2 for bad usage.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "serve") {
        return kyd::app::serve(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (command == "setup") {
        // "setup" with no subcommand, or with extra arguments, is refused.
        if (argc != 3) return usage();
        return kyd::app::setup(argv[2], std::cin, std::cout);
    }
    return usage();
}
