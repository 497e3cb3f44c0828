// Commands through handle_command for the tests: one call and its reply,
// and a background solve waited for until its result event.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/bundle_store.h"
#include "app/handler.h"
#include "flop/results/flop_solve_state.h"
#include "turn/retained_turn_solve.h"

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

// No kept result left of either street: the flop's with its later-street
// stores, which count in its room.
inline void let_kept_results_go() {
    release_retained_flop_solve();
    replace_path_bundle_store(std::nullopt);
    replace_river_bundle_store(std::nullopt);
    replace_river_card_store(std::nullopt);
    release_retained_turn_solve();
}

}  // namespace tevlo::test_calls
