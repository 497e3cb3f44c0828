/*
 * Tests the TEVLO_DEBUG switch and the path helpers. debug_enabled reads the variable once per
 * process, so each value is checked inside a death-test child that exits with code 3 for yes and 4
 * for no. The threadsafe style re-executes the test binary, so each child starts fresh. The
 * report-directory tests point XDG_DATA_HOME at a scratch folder under the build tree and check
 * that the folder is created only when the switch is on. Other tests cover the order user_data_dir
 * checks its variables in, the executable path, exe_relative_report_dir, canonical_dir, and
 * create_report_file's truncation and errors.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "river/debug_switch.h"

namespace fs = std::filesystem;

namespace tevlo {
namespace {

// The switch is read once per process, so each value is checked in a fresh
// process: the death-test child re-runs this body and calls debug_enabled()
// for the first time after setting the variable.
TEST(DebugSwitchDeathTest, ValueOfTheVariableDecides) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // Only an unset variable, an empty value, exactly "0" and invalid text leave the switch off.
    // Any other value, including "00", "false" and " 0", turns it on.
    const std::vector<Case> cases = {
        {nullptr, false}, {"", false}, {"0", false},
        {"1", true},      {"00", true}, {"false", true}, {" 0", true},
        {"\xff\xfe", false},  // not valid text
        {"\xc3\xa9", true},   // é
    };
    for (const Case& c : cases) {
        if (c.value == nullptr)
            unsetenv("TEVLO_DEBUG");
        else
            setenv("TEVLO_DEBUG", c.value, 1);
        // The child cannot report through EXPECT, so its exit code carries the result back to the
        // parent.
        EXPECT_EXIT(std::exit(debug_enabled() ? 3 : 4), testing::ExitedWithCode(c.on ? 3 : 4), "")
            << "TEVLO_DEBUG=" << (c.value ? c.value : "<unset>");
    }
}

TEST(DebugSwitchDeathTest, LaterChangesOfTheVariableAreIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("TEVLO_DEBUG");
    // Within one child, a value set after the first read still gives the same answer, false, as
    // that first read.
    EXPECT_EXIT(
        {
            const bool first = debug_enabled();
            setenv("TEVLO_DEBUG", "1", 1);
            std::exit(first == debug_enabled() && !first ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

class ReportDirDeathTest : public testing::Test {
protected:
    // Removing and recreating the scratch folder clears leftovers from earlier runs. The
    // re-executed child runs SetUp as well, so it sees the same XDG_DATA_HOME.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        data_ = fs::path(TEVLO_BINARY_DIR) / "test_tmp" / "debug_switch_data";
        fs::remove_all(data_);
        fs::create_directories(data_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(data_); }
    fs::path data_;
};

TEST_F(ReportDirDeathTest, CreatedOnlyWhenTheSwitchIsOn) {
    const fs::path expected = data_ / "TevloSolver" / "debug_reports";
    setenv("TEVLO_DEBUG", "1", 1);
    EXPECT_EXIT(
        {
            const fs::path dir = debug_report_dir();
            std::exit(dir == expected && fs::is_directory(dir) ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");

    // The folder is removed between the two checks, so the second child, with the switch off, must
    // return the path without creating it.
    fs::remove_all(data_ / "TevloSolver");
    setenv("TEVLO_DEBUG", "0", 1);
    EXPECT_EXIT(
        {
            const fs::path dir = debug_report_dir();
            std::exit(dir == expected && !fs::exists(dir) ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

// Run in a child with the switch off, so nothing is created in the working
// directory whatever the caller's environment.
TEST(DebugSwitchDeathTest, ReportDirFallsBackToTheWorkingDirectory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("TEVLO_DEBUG", "0", 1);
    // With neither XDG_DATA_HOME nor HOME set, the report path falls back to a path relative to
    // the working directory.
    EXPECT_EXIT(
        {
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
            std::exit(debug_report_dir() == fs::path(".") / "TevloSolver" / "debug_reports" ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

TEST(Paths, UserDataDirFollowsXdgThenHome) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The values are copied into strings because setenv may invalidate the pointers getenv
    // returned. They are restored at the end so later tests in this process see the original
    // environment.
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";

    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    // XDG_DATA_HOME is used only when it is absolute and non-empty; otherwise HOME/.local/share is
    // used. With both unset there is no result.
    const std::vector<Case> cases = {
        {"/data/x", "/home/u", fs::path("/data/x")},
        {"relative/dir", "/home/u", fs::path("/home/u/.local/share")},  // relative XDG ignored
        {"", "/home/u", fs::path("/home/u/.local/share")},
        {nullptr, "/home/u", fs::path("/home/u/.local/share")},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(user_data_dir(), c.expected) << (c.xdg ? c.xdg : "<unset>");
    }
    // A variable that was originally unset is unset again rather than set to an empty string.
    xdg ? setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

TEST(Paths, ExecutablePathIsThisTestProgram) {
    const auto exe = executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(fs::exists(*exe));
    EXPECT_EQ(exe->filename(), "river_tests");
    EXPECT_EQ(executable_dir(), exe->parent_path());
}

TEST(ReportDir, ExecutableRelativeFolder) {
    // The relative part is appended to the executable's folder without normalizing. A bare file
    // name with no folder, or an empty path, gives no result.
    EXPECT_EQ(exe_relative_report_dir("/opt/tevlo/bin/tevlo_solver"),
              fs::path("/opt/tevlo/bin/../../../debug_reports"));
    EXPECT_EQ(exe_relative_report_dir("tevlo_solver"), std::nullopt);
    EXPECT_EQ(exe_relative_report_dir(""), std::nullopt);
}

TEST(ReportDir, CanonicalDirResolvesOnlyExistingPaths) {
    const fs::path base = fs::path(TEVLO_BINARY_DIR) / "test_tmp" / "canonical";
    fs::remove_all(base);
    fs::create_directories(base / "a" / "b");
    // Dot-dot components are resolved to the same absolute result as fs::canonical. A path that
    // does not exist gives nullopt rather than an exception.
    EXPECT_EQ(canonical_dir(base / "a" / "b" / ".." / "b" / ".."), fs::canonical(base / "a"));
    EXPECT_TRUE(canonical_dir(base / "a")->is_absolute());
    EXPECT_EQ(canonical_dir(base / "missing"), std::nullopt);
    fs::remove_all(base);
}

TEST(ReportDir, CreateReportFileTruncatesOrReportsTheError) {
    const fs::path base = fs::path(TEVLO_BINARY_DIR) / "test_tmp" / "report_file";
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path file = base / "report.txt";
    {
        // The file is pre-filled so the test can show that create_report_file truncates it.
        std::ofstream pre(file);
        pre << "old content that must go";
    }
    std::error_code ec;
    {
        // The inner scope closes the stream, flushing "new" before the file is read back.
        std::ofstream out = create_report_file(file, ec);
        ASSERT_TRUE(out.is_open());
        EXPECT_FALSE(ec);
        out << "new";
    }
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new");

    // A missing parent folder leaves the stream closed and sets ec to no_such_file_or_directory.
    std::ofstream bad = create_report_file(base / "no_such_dir" / "x.txt", ec);
    EXPECT_FALSE(bad.is_open());
    EXPECT_TRUE(ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    fs::remove_all(base);
}

}  // namespace
}  // namespace tevlo
