/*
 * Checks that console output keeps lines whole under concurrency. Four threads write 200 tagged
 * lines each, with 100 'x' of padding, into captured stdout; every captured line must start with
 * its tag and end with the full padding, 800 lines in all. Error text goes to stderr with a
 * newline appended.
 */
#include "common/console.h"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tevlo {
namespace {

TEST(Console, LinesFromManyThreadsStayWhole) {
    testing::internal::CaptureStdout();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) console_outf("[T{}] line {} {}", t, i, std::string(100, 'x'));
        });
    }
    for (auto& w : writers) w.join();
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream in(out);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.rfind("[T", 0), 0u) << line;
        ASSERT_EQ(line.substr(line.size() - 100), std::string(100, 'x')) << line;
    }
    EXPECT_EQ(count, 800);
}

TEST(Console, ErrorLinesGoToStandardError) {
    testing::internal::CaptureStderr();
    console_err("?? bad");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "?? bad\n");
}

}  // namespace
}  // namespace tevlo
