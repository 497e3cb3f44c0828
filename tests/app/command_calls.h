// Commands through handle_command for the tests: one call and its reply,
// and a background solve waited for until its result event.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/handler.h"

namespace tevlo::test_calls {

inline CommandReply call(const std::string& name, const std::string& args, const EventSink& sink = {}) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    handle_command(name, args, sink, [promise](CommandReply r) { promise->set_value(std::move(r)); });
    return future.get();
}

// Starts a background solve and returns its result event's payload (the
// result), or the refusal's text. Other events (a kept result let go) pass.
inline std::string solve(const std::string& command, const std::string& args) {
    auto event = std::make_shared<std::promise<std::string>>();
    auto once = std::make_shared<std::once_flag>();
    EventSink sink{[event, once](std::string_view name, std::string payload) {
        if (!name.starts_with("solve-")) return;
        std::call_once(*once, [&] { event->set_value(std::move(payload)); });
    }};
    const CommandReply started = call(command, args, sink);
    EXPECT_TRUE(started.ok) << started.body;
    if (!started.ok) return started.body;
    return event->get_future().get();
}

}  // namespace tevlo::test_calls
