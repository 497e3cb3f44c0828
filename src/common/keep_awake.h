// Keeping the machine awake while a long solve runs. The platform layer installs
// the real request at start-up; where none is installed (tests), nothing is asked.
#pragma once

#include <functional>
#include <string>

namespace tevlo {

// `acquire` asks the system not to sleep and returns a handle to release later,
// or an empty function with `why` filled when the request failed.
using KeepAwakeAcquire = std::function<std::function<void()>(std::string& why)>;

void install_keep_awake(KeepAwakeAcquire acquire);

// Holds the request for its lifetime and prints the console lines of a solve
// that keeps the machine awake.
class KeepAwakeScope {
public:
    KeepAwakeScope();
    ~KeepAwakeScope();
    KeepAwakeScope(const KeepAwakeScope&) = delete;
    KeepAwakeScope& operator=(const KeepAwakeScope&) = delete;

private:
    std::function<void()> release_;
};

}  // namespace tevlo
