/*
 * Tests KeepAwakeScope against an installed keep-awake hook. The hook receives a string to fill
 * with a reason and returns a release function, or an empty one on failure. The scope calls the
 * hook when built and the release when destroyed, printing a system line for each; on failure it
 * prints the reason and never releases, and with no hook it prints nothing. HookReset reinstalls
 * an empty hook at each test's end, which the last test relies on.
 */
#include "common/keep_awake.h"

#include <gtest/gtest.h>

#include <string>

namespace tevlo {
namespace {

struct HookReset {
    ~HookReset() { install_keep_awake({}); }
};

TEST(KeepAwake, HoldsTheRequestForTheScopeAndSaysSo) {
    HookReset reset;
    int acquired = 0;
    int released = 0;
    install_keep_awake([&](std::string&) -> std::function<void()> {
        ++acquired;
        return [&] { ++released; };
    });
    testing::internal::CaptureStdout();
    {
        KeepAwakeScope scope;
        EXPECT_EQ(acquired, 1);
        EXPECT_EQ(released, 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(out,
              "   [SYSTEM] Sleep/standby disabled for this solve\n"
              "   [SYSTEM] Sleep/standby re-enabled\n");
}

TEST(KeepAwake, AFailedRequestIsReportedAndNeverReleased) {
    HookReset reset;
    install_keep_awake([](std::string& why) -> std::function<void()> {
        why = "no system bus";
        return {};
    });
    testing::internal::CaptureStdout();
    { KeepAwakeScope scope; }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "   [SYSTEM] Sleep/standby could not be disabled: no system bus\n");
}

TEST(KeepAwake, WithoutAnInstalledRequestNothingIsAsked) {
    testing::internal::CaptureStdout();
    { KeepAwakeScope scope; }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tevlo
