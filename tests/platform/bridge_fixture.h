// A bridge started in-process on a free port, with a recording stand-in for the
// command handler, and a client aimed at it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_bridge.h"

namespace tevlo::test {

inline constexpr const char* kTestToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct RecordedCall {
    std::string name;
    std::string args;
};

class BridgeTest : public ::testing::Test {
protected:
    // What the stand-in handler does with a command; by default answers the
    // argument text back as the reply.
    std::function<void(const std::string&, const std::string&, const EventSink&, ReplyFn)> on_command =
        [](const std::string&, const std::string& args, const EventSink&, ReplyFn reply) {
            reply(CommandReply{true, args});
        };

    void start(std::size_t max_body = std::size_t{64} << 20,
               std::chrono::milliseconds header_deadline = std::chrono::seconds(10)) {
        BridgeOptions options;
        options.token = kTestToken;
        options.max_body_bytes = max_body;
        options.header_deadline = header_deadline;
        options.run_command = [this](const std::string& name, const std::string& args, const EventSink& events,
                                     ReplyFn reply) {
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({name, args});
            }
            on_command(name, args, events, std::move(reply));
        };
        std::string error;
        auto b = start_http_bridge(std::move(options), error);
        ASSERT_TRUE(b) << error;
        bridge_ = *b;
    }

    void TearDown() override { stop_http_bridge(bridge_); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_.port);
        c.set_read_timeout(30, 0);
        return c;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(bridge_.port); }
    httplib::Headers authorised() const { return {{"Cookie", std::string("tevlo_token=") + kTestToken}}; }

    std::vector<RecordedCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    BridgeHandle bridge_;

private:
    std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

}  // namespace tevlo::test
