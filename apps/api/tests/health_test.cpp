/*
 * Runs the HTTP server on a free port in a background thread for each test, then stops and joins
 * it afterwards. The tests check that /health and /api/health both return the same JSON health
 * body, and that an unknown path gets a 404 with a JSON error.
 */
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "http/server.hpp"

namespace {

class HealthTest : public ::testing::Test {
protected:
    void SetUp() override {
        kyd::http::ServerOptions opts;
        opts.port = 0;
        server_ = std::make_unique<kyd::http::Server>(opts);
        // bind runs before the listening thread starts, so port_ already holds the real port; port
        // 0 lets bind choose a free one.
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen(); });
    }
    void TearDown() override {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    std::unique_ptr<kyd::http::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(HealthTest, AnswersAtRootAndUnderApi) {
    httplib::Client client("127.0.0.1", port_);
    for (const char* path : {"/health", "/api/health"}) {
        auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        auto body = nlohmann::json::parse(res->body);
        EXPECT_EQ(body["ok"], true);
        EXPECT_EQ(body["runtime"], "desktop");
        EXPECT_EQ(body["driver"], "sqlite");
    }
}

TEST_F(HealthTest, UnknownPathIsJson404) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get("/nope");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("error"));
}

}  // namespace
