#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "http/server.hpp"

namespace {

kyd::http::Server* g_server = nullptr;

void onSignal(int) {
    if (g_server) g_server->stop();
}

int usage() {
    std::fprintf(stderr,
                 "usage: kyd-api serve [--host H] [--port N] [--web-root DIR] [--runtime desktop|web]\n");
    return 2;
}

int serve(int argc, char** argv) {
    kyd::http::ServerOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--host") options.host = value();
        else if (arg == "--port") options.port = std::stoi(value());
        else if (arg == "--web-root") options.webRoot = value();
        else if (arg == "--runtime") options.runtime = value();
        else if (arg == "--sqlite-path" || arg == "--migrations") value();  // database: next step
        else throw std::invalid_argument("unknown option " + arg);
    }
    kyd::http::Server server(options);
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "kyd-api: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    g_server = &server;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::printf("kyd-api listening on http://%s:%d\n", options.host.c_str(), port);
    std::fflush(stdout);
    server.listen();
    g_server = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    try {
        if (std::strcmp(argv[1], "serve") == 0) return serve(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kyd-api: %s\n", e.what());
        return 2;
    }
    return usage();
}
