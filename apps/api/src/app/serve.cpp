/*
 * Starts the API server and keeps it running until it is told to stop. It resolves the settings
 * first, then blocks the stop signals, then opens the chosen database and applies pending
 * migrations on one connection. After that it binds the HTTP server, optionally records the bound
 * port in a file, and listens until a dedicated thread receives SIGTERM or SIGINT and stops the
 * server. Bad settings exit with status 2, database, bind and port-file failures exit with 1, and
 * a normal stop returns 0.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/commands.hpp"
#include "app/settings.hpp"
#include "db/migrations.hpp"

namespace kyd::app {

namespace {

// Writes "<port>\n" so that a reader never sees half a number.
void writePortFile(const std::string& path, int port) {
    namespace fs = std::filesystem;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    fs::path tmp = target;
    // The temporary name carries the process id, so two processes writing the same port file never
    // share a temporary. Renaming it over the target swaps the whole line in one step.
    tmp += ".tmp-" + std::to_string(::getpid());
    const std::string text = std::to_string(port) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    // A short write counts as failure. The descriptor is closed either way before the rename is
    // attempted.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // On any failure the temporary is unlinked, so no ".tmp-<pid>" file is left beside the target.
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + target.string());
    }
}

// Any driver name other than "sqlite" or "json" falls through to MySQL. resolveServeSettings has
// already limited the name to those three.
std::shared_ptr<db::Database> open(const ServeSettings& s) {
    if (s.driver == "sqlite") return db::openSqlite(s.sqlitePath);
    if (s.driver == "json") return db::openJsonStore(s.jsonStorePath);
    return db::openMysql(s.mysql);
}

}  // namespace

int serve(const std::vector<std::string>& args) {
    ServeSettings settings;
    try {
        settings = resolveServeSettings(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kyd-api: %s\n", e.what());
        // Status 2 marks a settings or usage error, distinct from the status 1 of the start-up
        // failures below.
        return 2;
    }

    // Signals are taken by one thread (below); block them before any other
    // thread exists so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<db::Database> database;
    try {
        std::vector<db::Migration> migrations = db::loadMigrations(settings.migrationsDir);
        database = open(settings);
        // Migrations run on a single acquired connection before the server object exists, so they
        // finish before any route can be served.
        auto conn = database->acquire();
        int applied = db::migrate(*conn, migrations);
        if (applied > 0) std::fprintf(stderr, "kyd-api: applied %d migration(s)\n", applied);
    } catch (const db::Error& e) {
        const std::string code = e.code();
        // These codes say the database itself is not one to run against, as opposed to a
        // connection or SQL failure. Both paths still exit with status 1.
        if (code == "KYD_UNKNOWN_VERSION" || code == "KYD_INCOMPATIBLE" || code == "NOT_KYD") {
            std::fprintf(stderr, "kyd-api: refusing to start on this database: %s\n", e.what());
        } else {
            std::fprintf(stderr, "kyd-api: %s\n", e.what());
        }
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kyd-api: %s\n", e.what());
        return 1;
    }

    http::Server server(settings.server, database);
    // A negative result means binding failed. Otherwise the returned port, not
    // settings.server.port, is the one printed and written to the port file.
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "kyd-api: cannot listen on %s:%d\n", settings.server.host.c_str(), settings.server.port);
        return 1;
    }
    // The port file is written only after a successful bind, so its appearance tells a waiting
    // process the port is ready.
    if (!settings.portFile.empty()) {
        try {
            writePortFile(settings.portFile, port);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kyd-api: %s\n", e.what());
            return 1;
        }
    }

    // server is captured by reference. That stays valid because the thread is joined before serve
    // returns.
    std::thread signalThread([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    std::printf("kyd-api listening on http://%s:%d (%s, %s)\n", settings.server.host.c_str(), port,
                settings.server.runtime.c_str(), settings.driver.c_str());
    // Without the flush, a parent process reading stdout through a pipe could wait on a buffered
    // line.
    std::fflush(stdout);
    server.listen();
    // Wake the signal thread if the server stopped for another reason.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    return 0;
}

}  // namespace kyd::app
