// The external river-solver runner: reading the summary line, and running
// small fake programs written into a temporary folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/child_process.h"
#include "app/external_solver.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// A complete summary line: iters, chips ending at " |", a percent value ending at "%", and an
// elapsed value. The trailing " s" is tolerated because elapsed stops at the blank, whereas "1.5s"
// in a case below is refused.
const std::string kGoodLine =
    "CFR: iters=1500 | Exploitability (chips): 0.25 | Exploitability (% of pot): 1.5% | Elapsed (sec): 2.0 s";

// One refusal case: a label for failure messages, the solver's stdout, and the exact error text
// expected.
struct SummaryCase {
    const char* label;
    std::string out;
    std::string error;  // empty: success
};

TEST(SolverSummary, RefusesEachFaultWithItsText) {
    // Traces: "iters= 15" fails on an empty string because the digits must follow "=" directly.
    // 4294967296 is one past the largest 32-bit unsigned value. Once trailing blanks are trimmed,
    // "Elapsed (sec):" at the very end of the line counts as missing. An elapsed value that is
    // blank up to a repeated marker is "missing elapsed value". The last case shows iters is
    // checked before the other fields.
    const SummaryCase cases[] = {
        {"empty output", "", "no line starting with `CFR:`"},
        {"no CFR line", "starting\nCFR without colon\n", "no line starting with `CFR:`"},
        {"iters missing", "CFR: Exploitability (chips): 1 | Exploitability (% of pot): 1% Elapsed (sec): 1",
         "missing `iters=`"},
        {"iters then blank", "CFR: iters= 15 Exploitability (chips): 1 |", "invalid iterations: cannot parse integer from empty string"},
        {"iters too large", "CFR: iters=4294967296 x", "invalid iterations: number too large to fit in target type"},
        {"chips missing", "CFR: iters=5 Exploitability (% of pot): 1% Elapsed (sec): 1",
         "missing `Exploitability (chips):`"},
        {"bar missing, others present",
         "CFR: iters=5 Exploitability (chips): 0.5 Exploitability (% of pot): 1% Elapsed (sec): 1",
         "missing ` |` after exploitability (chips)"},
        {"chips empty", "CFR: iters=5 Exploitability (chips):  | Exploitability (% of pot): 1% Elapsed (sec): 1",
         "invalid exploitability (chips): cannot parse float from empty string"},
        {"chips not a number", "CFR: iters=5 Exploitability (chips): 0x1A |", "invalid exploitability (chips): invalid float literal"},
        {"pct missing", "CFR: iters=5 Exploitability (chips): 1 | Elapsed (sec): 1",
         "missing `Exploitability (% of pot):`"},
        {"percent sign missing", "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): 1 Elapsed (sec): 1",
         "missing `%` after exploitability (%)"},
        {"pct not a number", "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): one% Elapsed (sec): 1",
         "invalid exploitability (% of pot): invalid float literal"},
        {"elapsed missing", "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): 1%",
         "missing `Elapsed (sec):`"},
        {"elapsed blank up to its next marker",
         "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): 1% Elapsed (sec):  \t Elapsed (sec): 5",
         "missing elapsed value"},
        {"trailing blanks are trimmed off the line first",
         "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): 1% Elapsed (sec):   ",
         "missing `Elapsed (sec):`"},
        {"elapsed not a number", "CFR: iters=5 Exploitability (chips): 1 | Exploitability (% of pot): 1% Elapsed (sec): 1.5s",
         "invalid elapsed (sec): invalid float literal"},
        {"several faults: first in order wins", "CFR: Exploitability (% of pot): x", "missing `iters=`"},
    };
    // Each case must be refused, and its error text must match exactly.
    for (const auto& c : cases) {
        const ExternalSolverOutcome o = parse_solver_summary(c.out);
        EXPECT_FALSE(o.ok) << c.label;
        EXPECT_EQ(o.error, c.error) << c.label;
    }
}

TEST(SolverSummary, ReadsTheFirstSummaryLineOnly) {
    // Leading blanks and "\r" line endings do not hide the "CFR:" prefix. The second CFR line (all
    // 9s) is ignored; only the first summary line is read.
    const std::string out = "warming up\r\n   \t" + kGoodLine +
                            "\r\nCFR: iters=9 Exploitability (chips): 9 | Exploitability (% of pot): 9% Elapsed (sec): 9\n";
    const ExternalSolverOutcome o = parse_solver_summary(out);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result.iterations, 1500u);
    EXPECT_DOUBLE_EQ(o.result.exploitability_chips, 0.25);
    EXPECT_DOUBLE_EQ(o.result.exploitability_pct, 1.5);
    EXPECT_DOUBLE_EQ(o.result.elapsed_sec, 2.0);
}

// Markers are found anywhere after "CFR:". "+INF", "-.5" and "1e3" are accepted, and "1500abc"
// reads the leading digits as 1500.
TEST(SolverSummary, AcceptsFieldsInAnyOrderAndRustFloatForms) {
    const ExternalSolverOutcome o = parse_solver_summary(
        "CFR: Elapsed (sec): 1e3 Exploitability (% of pot): -.5% Exploitability (chips): +INF | iters=1500abc");
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result.iterations, 1500u);
    EXPECT_TRUE(std::isinf(o.result.exploitability_chips));
    EXPECT_DOUBLE_EQ(o.result.exploitability_pct, -0.5);
    EXPECT_DOUBLE_EQ(o.result.elapsed_sec, 1000.0);
    // The infinite chips value is written as null in the JSON, and 1000 keeps its ".0".
    EXPECT_EQ(external_solver_result_json(o.result),
              R"({"iterations":1500,"exploitability_chips":null,"exploitability_pct":-0.5,"elapsed_sec":1000.0})");
}

TEST(SolverSummary, FieldEndsAtTheNextOccurrenceOfItsMarker) {
    // The second "iters=" starts a new field; the first one's digits are read.
    const ExternalSolverOutcome o = parse_solver_summary(
        "CFR: iters=7 iters=8 Exploitability (chips): 1 | Exploitability (% of pot): 2% Elapsed (sec): 3");
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result.iterations, 7u);
}

// Fake solver programs: shell scripts the kernel starts through their #! line.
class FakeSolver : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so concurrent test processes and
    // different tests never share files. The remove_all first clears anything left from an earlier
    // interrupted run.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tevlo_fake_solver_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the script at one fixed path in the test's folder, so each call overwrites the last.
    // Mode 0755 lets the kernel execute it through its #! line.
    fs::path script(const std::string& body) {
        const fs::path p = dir_ / "river_solver_optimized.exe";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }

    fs::path dir_;
};

// The runner passes no arguments, so `$#` is 0 and iterations reads 0. The "noise" on stderr does
// not fail a run that exits 0.
TEST_F(FakeSolver, GoodRunAnswersTheSummaryWithNoArgumentsAndEmptyInput) {
    // iters= carries the argument count; the input line is empty when stdin is.
    const auto o = run_river_solver_exe(script(
        "read line; echo \"input=[$line]\"; echo 'noise' >&2\n"
        "echo \"CFR: iters=$# Exploitability (chips): 0.25 | Exploitability (% of pot): 1.5% Elapsed (sec): 2.0\""));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result.iterations, 0u);
    EXPECT_DOUBLE_EQ(o.result.exploitability_pct, 1.5);
}

TEST_F(FakeSolver, FailuresAnswerTheirTexts) {
    struct Case {
        const char* label;
        std::string body;
        std::string error;
    };
    // On a non-zero exit, stderr becomes the error verbatim, untrimmed. With empty stderr, the
    // status text is used instead, even when stdout holds a valid summary. The byte \377 is not
    // valid UTF-8 and comes back as U+FFFD (EF BF BD).
    const Case cases[] = {
        {"exit 0, no output", "exit 0", "no line starting with `CFR:`"},
        {"exit 0, malformed line", "echo 'CFR: iters=12 nothing else'", "missing `Exploitability (chips):`"},
        {"non-zero exit with stderr, kept untrimmed", "printf ' boom\\n' >&2; exit 2", " boom\n"},
        {"non-zero exit, stdout only", "echo '" + kGoodLine + "'; exit 1", "solver exited with status Some(1)"},
        {"exit code in the status text", "exit 3", "solver exited with status Some(3)"},
        {"invalid UTF-8 on stderr is replaced", "printf 'bad \\377 byte' >&2; exit 1", "bad \xEF\xBF\xBD byte"},
        {"killed by a signal", "kill -9 $$", "solver was ended by signal 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        const auto o = run_river_solver_exe(script(c.body));
        EXPECT_FALSE(o.ok) << c.label;
        EXPECT_EQ(o.error, c.error) << c.label;
    }
}

// A missing file reports errno 2. A file without execute permission reports errno 13.
TEST_F(FakeSolver, ProgramThatCannotStartGivesTheSystemText) {
    const auto missing = run_river_solver_exe(dir_ / "absent.exe");
    EXPECT_EQ(missing.error, "failed to run solver: No such file or directory (os error 2)");

    const fs::path not_executable = dir_ / "plain.txt";
    std::ofstream(not_executable) << "CFR:\n";
    const auto denied = run_river_solver_exe(not_executable);
    EXPECT_EQ(denied.error, "failed to run solver: Permission denied (os error 13)");
}

TEST_F(FakeSolver, LargeOutputOnBothStreamsIsReadWithoutBlocking) {
    // Far beyond a pipe's buffer on stderr first, then stdout: a runner that
    // read one stream to its end before the other would never finish.
    const auto run = run_child(script(
        "i=0; while [ $i -lt 2000 ]; do echo 'padding padding padding padding padding padding padding' >&2; "
        "i=$((i+1)); done\n"
        "i=0; while [ $i -lt 2000 ]; do echo 'line of standard output, long enough to fill pipes'; "
        "i=$((i+1)); done"));
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    // Each stderr line is 55 characters plus a newline, giving 56 × 2000 = 112000 bytes. Each
    // stdout line is 50 + 1, giving 102000 bytes, so nothing was lost on either stream.
    EXPECT_EQ(run.err.size(), 2000u * 56);
    EXPECT_EQ(run.out.size(), 2000u * 51);
}

TEST_F(FakeSolver, CaptureLimitDropsTheExcessButDrainsIt) {
    // The second argument caps each captured stream at 1000 bytes. The 300000 zero bytes keep only
    // the first 1000 and set out_cut, yet the child still reaches its stderr "done", so the excess
    // was read and discarded rather than left to block the child.
    const auto run = run_child(script("head -c 300000 /dev/zero; echo done >&2"), 1000);
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_EQ(run.out.size(), 1000u);
    EXPECT_TRUE(run.out_cut);
    EXPECT_EQ(run.err, "done\n");
    EXPECT_FALSE(run.err_cut);
}

TEST_F(FakeSolver, OutputPastTheLimitFailsTheRunInsteadOfBeingCut) {
    // The summary line itself fits; what follows it runs past the limit.
    const fs::path program = script(
        "echo 'CFR: iters=10 Exploitability (chips): 0.5 | Exploitability (% of pot): 2.5% Elapsed (sec): 1'\n"
        "head -c 5000 /dev/zero");
    // The default limit takes the whole run. With a limit of 1000, the summary line plus 5000 zero
    // bytes overflows, and the run is refused instead of parsing a cut capture.
    EXPECT_TRUE(run_river_solver_exe(program).ok);
    EXPECT_EQ(run_river_solver_exe(program, 1000).error, "solver output too large: more than 1000 bytes on standard output");
}

TEST(ChildProcess, RefusesARelativePath) {
    // A relative name such as "sh" is refused outright, so no PATH search happens; ran stays
    // false.
    const auto run = run_child("sh");
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.error.find("not absolute"), std::string::npos);
}

}  // namespace
}  // namespace tevlo
