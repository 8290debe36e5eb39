// The main sign-in and working-context flow on the private MariaDB server.

#include <gtest/gtest.h>
#include <unistd.h>

#include "api_server.hpp"

namespace {

// Creates a database named with the process id so that separate processes use separate databases,
// then runs the shared main flow through an API server on it. The inner block ends the server
// before the database is dropped.
TEST(MysqlApi, MainFlow) {
    auto server = kyd::test::mariadb();
    ASSERT_NE(server.port, 0u) << "private server info missing";
    const std::string name = "kyd_t_api_" + std::to_string(::getpid());
    auto admin = kyd::db::connectMysql(server);
    admin->execScript("DROP DATABASE IF EXISTS `" + name + "`");
    admin->execScript("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4");
    {
        auto settings = server;
        settings.database = name;
        kyd::test::TempDir dir;
        kyd::test::ApiServer api(kyd::db::openMysql(settings), kyd::test::mysqlMigrations(), dir / "uploads");
        kyd::test::runMainFlow(api);
    }
    admin->execScript("DROP DATABASE IF EXISTS `" + name + "`");
}

}  // namespace
