// The separate river-solver program: run it and read its "CFR:" summary line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/child_process.h"

namespace tevlo {

struct ExternalSolverResult {
    std::uint32_t iterations = 0;
    double exploitability_chips = 0.0;
    double exploitability_pct = 0.0;
    double elapsed_sec = 0.0;
};

// A run's outcome: the result, or the error text the command answers.
struct ExternalSolverOutcome {
    bool ok = false;
    ExternalSolverResult result;
    std::string error;
};

// Where the program lives. A setting of the machine, never of the page: the
// absolute path in the environment variable TEVLO_RIVER_SOLVER (read once),
// else "river_solver_optimized.exe" beside this program's executable. Empty
// when neither gives an absolute path; `problem` then says why.
std::filesystem::path river_solver_location(std::string* problem = nullptr);

// Reads the summary line out of the program's standard output text.
ExternalSolverOutcome parse_solver_summary(std::string_view stdout_text);

// Runs the program at `program` and answers its summary. Output past
// `capture_limit` bytes on either stream fails the run rather than being cut.
ExternalSolverOutcome run_river_solver_exe(const std::filesystem::path& program,
                                           std::size_t capture_limit = kChildCaptureLimit);

// The reply object {iterations, exploitability_chips, exploitability_pct,
// elapsed_sec} as compact JSON text (non-finite numbers as null).
std::string external_solver_result_json(const ExternalSolverResult& result);

}  // namespace tevlo
