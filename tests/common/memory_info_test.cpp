#include "common/memory_info.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tevlo {
namespace {

namespace fs = std::filesystem;

class MemoryInfo : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tevlo_memory_info_" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }

    fs::path root_;
};

TEST_F(MemoryInfo, TakesTheSmallerOfSystemAndControlGroup) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    EXPECT_EQ(available_memory_bytes_below(root_), std::nullopt) << "nothing to read";

    write("proc/meminfo", "MemTotal:       8000000 kB\nMemFree:  100 kB\nMemAvailable:    4096 kB\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);

    // cgroup v2 without a limit changes nothing; with one, the room counts
    // the group's droppable file cache as free.
    write("sys/fs/cgroup/memory.max", "max\n");
    write("sys/fs/cgroup/memory.current", "1000\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);
    write("sys/fs/cgroup/memory.max", std::to_string(3 * kMiB) + "\n");
    write("sys/fs/cgroup/memory.current", std::to_string(2 * kMiB) + "\n");
    write("sys/fs/cgroup/memory.stat", "anon 5\ninactive_file " + std::to_string(kMiB / 2) + "\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 3 * kMiB / 2);
    write("sys/fs/cgroup/memory.current", std::to_string(5 * kMiB) + "\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 0u) << "a group over its limit has no room";

    // cgroup v1 counts too, its "unlimited" value included.
    fs::remove_all(root_ / "sys/fs/cgroup");
    write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    write("sys/fs/cgroup/memory/memory.usage_in_bytes", "1\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);
    write("sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(kMiB) + "\n");
    EXPECT_EQ(available_memory_bytes_below(root_), kMiB - 1);
}

TEST_F(MemoryInfo, TheTestLimitCapsTheReadingAndTheFitCheck) {
    set_memory_limit_for_tests(1000);
    EXPECT_LE(available_memory_bytes().value_or(0), 1000u);
    EXPECT_TRUE(memory_fits("TEST", "tables", 0));
    EXPECT_FALSE(memory_fits("TEST", "tables", 1001));
    set_memory_limit_for_tests(std::nullopt);
    EXPECT_TRUE(memory_fits("TEST", "tables", 1001));
}

}  // namespace
}  // namespace tevlo
