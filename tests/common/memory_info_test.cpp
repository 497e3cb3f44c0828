/*
 * Tests the available-memory estimate against a fake filesystem root. The fixture writes proc and
 * cgroup files under a per-process temp directory, and available_memory_bytes_below reads them
 * from there. The result is the smallest room among MemAvailable, the cgroup v2 or v1 limits on
 * the program's group and its ancestors, and the address-space and data rlimits less what is
 * already mapped. Other tests cover the test-only limit, shortfall texts, allocation failure
 * throwing, and the per-thread refusal text.
 */
#include "common/memory_info.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tevlo {
namespace {

namespace fs = std::filesystem;

class MemoryInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the name keeps concurrent test processes apart, and removing the root first
        // clears anything left by a crashed run.
        root_ = fs::temp_directory_path() / ("tevlo_memory_info_" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Creates missing parent directories and replaces the whole file.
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
    // 4096 kB is 4 MiB; MemTotal and MemFree play no part.
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);

    // cgroup v2 without a limit changes nothing; with one, the room counts
    // the group's droppable file cache as free.
    write("sys/fs/cgroup/memory.max", "max\n");
    write("sys/fs/cgroup/memory.current", "1000\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);
    write("sys/fs/cgroup/memory.max", std::to_string(3 * kMiB) + "\n");
    write("sys/fs/cgroup/memory.current", std::to_string(2 * kMiB) + "\n");
    write("sys/fs/cgroup/memory.stat", "anon 5\ninactive_file " + std::to_string(kMiB / 2) + "\n");
    // Room is max − current + inactive_file: 3 − 2 + 0.5 = 1.5 MiB, below the 4 MiB from meminfo.
    // The "anon" line is ignored.
    EXPECT_EQ(available_memory_bytes_below(root_), 3 * kMiB / 2);
    write("sys/fs/cgroup/memory.current", std::to_string(5 * kMiB) + "\n");
    // 3 − 5 + 0.5 is negative, and the result floors at 0.
    EXPECT_EQ(available_memory_bytes_below(root_), 0u) << "a group over its limit has no room";

    // cgroup v1 counts too, its "unlimited" value included.
    fs::remove_all(root_ / "sys/fs/cgroup");
    write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    write("sys/fs/cgroup/memory/memory.usage_in_bytes", "1\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 4 * kMiB);
    write("sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(kMiB) + "\n");
    // 1 MiB limit − 1 byte of usage = kMiB − 1. There is no memory.stat here, so no cache is
    // added.
    EXPECT_EQ(available_memory_bytes_below(root_), kMiB - 1);
}

TEST_F(MemoryInfo, TheTestLimitCapsTheReadingAndTheFitCheck) {
    set_memory_limit_for_tests(1000);
    // The test limit caps the reading at 1000 bytes, so 0 fits and 1001 does not; clearing the
    // limit lets 1001 fit again.
    EXPECT_LE(available_memory_bytes().value_or(0), 1000u);
    EXPECT_TRUE(memory_fits("TEST", "tables", 0));
    EXPECT_FALSE(memory_fits("TEST", "tables", 1001));
    set_memory_limit_for_tests(std::nullopt);
    EXPECT_TRUE(memory_fits("TEST", "tables", 1001));
}

TEST_F(MemoryInfo, ReadsTheProgramsOwnControlGroupAndTheGroupsAboveIt) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    write("proc/meminfo", "MemAvailable:    8192000 kB\n");
    // v2: the limit sits on the parent of the program's group; the group's
    // own has none. The mount's root has no limit files at all.
    write("proc/self/cgroup", "0::/user.slice/session-1.scope\n");
    write("sys/fs/cgroup/user.slice/memory.max", std::to_string(100 * kMiB) + "\n");
    write("sys/fs/cgroup/user.slice/memory.current", std::to_string(40 * kMiB) + "\n");
    write("sys/fs/cgroup/user.slice/session-1.scope/memory.max", "max\n");
    write("sys/fs/cgroup/user.slice/session-1.scope/memory.current", std::to_string(30 * kMiB) + "\n");
    // Parent: 100 − 40 = 60 MiB. The group itself has no limit, and 60 MiB is below meminfo's 8000
    // MiB.
    EXPECT_EQ(available_memory_bytes_below(root_), 60 * kMiB);
    // A tighter limit on the group itself wins.
    write("sys/fs/cgroup/user.slice/session-1.scope/memory.max", std::to_string(50 * kMiB) + "\n");
    // 50 − 30 = 20 MiB, tighter than the parent's 60.
    EXPECT_EQ(available_memory_bytes_below(root_), 20 * kMiB);
    // A group path that is not below the mount (a container whose mount is
    // its own group) or that climbs out of it reads the mount's files.
    write("sys/fs/cgroup/memory.max", std::to_string(70 * kMiB) + "\n");
    write("sys/fs/cgroup/memory.current", std::to_string(60 * kMiB) + "\n");
    write("proc/self/cgroup", "0::/docker/abc\n");
    // The mount's own files give 70 − 60 = 10 MiB.
    EXPECT_EQ(available_memory_bytes_below(root_), 10 * kMiB);
    write("proc/self/cgroup", "0::/../..\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 10 * kMiB);

    // v1: the memory controller's line, also when it shares its hierarchy.
    fs::remove_all(root_ / "sys/fs/cgroup");
    // The line whose controller list contains memory is chosen. 30 − 10 + 1 (total_inactive_file)
    // = 21 MiB, and the unlimited value at the v1 root does not tighten it.
    write("proc/self/cgroup", "4:cpu,memory:/jobs/one\n3:pids:/elsewhere\n0::/\n");
    write("sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", std::to_string(30 * kMiB) + "\n");
    write("sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", std::to_string(10 * kMiB) + "\n");
    write("sys/fs/cgroup/memory/jobs/one/memory.stat", "total_inactive_file " + std::to_string(kMiB) + "\n");
    write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    write("sys/fs/cgroup/memory/memory.usage_in_bytes", "1\n");
    EXPECT_EQ(available_memory_bytes_below(root_), 21 * kMiB);
}

TEST_F(MemoryInfo, TheAddressSpaceLimitCountsWhatIsAlreadyMapped) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    write("proc/meminfo", "MemAvailable:    8192000 kB\n");
    const std::string header = "Limit                     Soft Limit           Hard Limit           Units     \n"
                               "Max data size             unlimited            unlimited            bytes     \n";
    write("proc/self/status", "Name:\ttevlo\nVmPeak:\t  900000 kB\nVmSize:\t  512000 kB\nVmRSS:\t 1000 kB\n");
    write("proc/self/limits", header + "Max address space         unlimited            unlimited            bytes     \n");
    // With no limit, MemAvailable's 8192000 kB is 8000 MiB.
    EXPECT_EQ(available_memory_bytes_below(root_), 8000 * kMiB) << "no limit";
    write("proc/self/limits", header + "Max address space         1073741824           unlimited            bytes     \n");
    // 1073741824 bytes is 1024 MiB, less VmSize's 512000 kB (500 MiB); VmPeak is ignored.
    EXPECT_EQ(available_memory_bytes_below(root_), 1024 * kMiB - 500 * kMiB);
    write("proc/self/status", "VmSize:\t 2000000 kB\n");
    // 2000000 kB mapped already exceeds the 1 GiB limit, so the room is 0.
    EXPECT_EQ(available_memory_bytes_below(root_), 0u) << "already beyond the limit";
}

TEST_F(MemoryInfo, TheDataLimitCountsThePrivateWritableMappings) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    write("proc/meminfo", "MemAvailable:    8192000 kB\n");
    write("proc/self/status", "VmSize:\t 2000000 kB\nVmData:\t  102400 kB\n");
    const std::string header = "Limit                     Soft Limit           Hard Limit           Units     \n";
    write("proc/self/limits", header + "Max data size             314572800            unlimited            bytes     \n" +
                                  "Max address space         unlimited            unlimited            bytes     \n");
    // 314572800 bytes is 300 MiB, less VmData's 102400 kB (100 MiB). VmSize does not count against
    // the data limit.
    EXPECT_EQ(available_memory_bytes_below(root_), 200 * kMiB) << "300 MiB of data, 100 taken";
    // With both limits set, the tighter room wins.
    write("proc/self/limits", header + "Max data size             314572800            unlimited            bytes     \n" +
                                  "Max address space         2101346304           unlimited            bytes     \n");
    // 2101346304 − 2048000000 = 53346304 bytes (about 51 MiB), tighter than the data limit's 200
    // MiB.
    EXPECT_EQ(available_memory_bytes_below(root_), 2101346304u - 2000000u * 1024);
}

TEST_F(MemoryInfo, ShortfallsAreTextsOfTheSameForm) {
    set_memory_limit_for_tests(100 * 1048576);
    // 50 MiB fits within the 100 MiB limit, so there is no text; 300 MiB gives the text with both
    // sizes in MiB to one decimal.
    EXPECT_EQ(memory_shortfall("the save", 50 * 1048576), std::nullopt);
    EXPECT_EQ(memory_shortfall("the save", 300 * 1048576),
              "the save ran out of memory; it needs about 300.0 MiB but only 100.0 MiB are available");
    set_memory_limit_for_tests(std::nullopt);
}

TEST_F(MemoryInfo, AFailedAllocationThrowsAndTheRefusalTextIsKept) {
    // Far beyond any address space: the allocator must throw, not abort.
    volatile std::size_t huge = std::size_t{1} << 52;
    EXPECT_THROW(
        {
            char* p = new char[huge];
            p[0] = 1;
            delete[] p;
        },
        std::bad_alloc);
    // std::vector's allocation throws std::bad_alloc too, and the nothrow form returns nullptr
    // instead.
    EXPECT_THROW(std::vector<double>(huge / sizeof(double)), std::bad_alloc);
    EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
    auto* small = new int(3);  // the allocator still serves
    EXPECT_EQ(*small, 3);
    delete small;

    // Discards any refusal text an earlier test left on this thread.
    take_memory_refusal();  // an earlier test's, on this thread
    EXPECT_TRUE(memory_fits("TEST", "tables", 0));
    EXPECT_EQ(take_memory_refusal(), std::nullopt) << "only a refusal leaves a text";
    EXPECT_FALSE(memory_fits("TEST", "tables", std::uint64_t{1} << 62));
    const auto text = take_memory_refusal();
    ASSERT_TRUE(text.has_value());
    // The text names the second argument ("tables") and then the size needed.
    EXPECT_EQ(text->rfind("not enough memory for the tables: needs ", 0), 0u) << *text;
    EXPECT_EQ(take_memory_refusal(), std::nullopt) << "taken once";
}

}  // namespace
}  // namespace tevlo
