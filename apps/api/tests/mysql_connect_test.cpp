/*
 * Reads host, port, user, password and socket for the private MariaDB server from a
 * whitespace-separated file named by KYD_TEST_MYSQL_INFO. It then connects over TCP with the
 * client library and checks that SELECT VERSION() reports MariaDB.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct ServerInfo {
    std::string host, user, password, socket;
    unsigned port = 0;
};

ServerInfo readInfo() {
    const char* path = std::getenv("KYD_TEST_MYSQL_INFO");
    ServerInfo info;
    // Without the variable the port stays 0, which the test reports as missing server info.
    if (!path) return info;
    std::ifstream in(path);
    in >> info.host >> info.port >> info.user >> info.password >> info.socket;
    return info;
}

TEST(PrivateMariaDb, ConnectsOverTcpAndRunsAQuery) {
    ServerInfo info = readInfo();
    ASSERT_NE(info.port, 0u) << "private server info missing";
    MYSQL* conn = mysql_init(nullptr);
    ASSERT_NE(conn, nullptr);
    // No socket is passed, so the connection goes over TCP to host and port.
    ASSERT_NE(mysql_real_connect(conn, info.host.c_str(), info.user.c_str(), info.password.c_str(),
                                 nullptr, info.port, nullptr, 0),
              nullptr)
        << mysql_error(conn);
    ASSERT_EQ(mysql_query(conn, "SELECT VERSION()"), 0) << mysql_error(conn);
    MYSQL_RES* result = mysql_store_result(conn);
    ASSERT_NE(result, nullptr);
    MYSQL_ROW row = mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(std::string(row[0]).find("MariaDB"), std::string::npos);
    mysql_free_result(result);
    mysql_close(conn);
}

}  // namespace
