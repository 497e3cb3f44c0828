/*
 * Finds the river solver executable, runs it through run_child and turns the run into an outcome:
 * failures at any step give an outcome holding only an error text, and a clean exit is read from
 * the first "CFR:" line of standard output. That line's fields are found by their marker texts and
 * parsed in the order iterations, chips, percent of pot, elapsed seconds, the first that fails
 * naming itself in the error.
 */
#include "app/external_solver.h"

#include <cstdlib>
#include <string.h>

#include <fmt/format.h>

#include "app/child_process.h"
#include "app/json_writer.h"
#include "app/text_parse.h"
#include "common/paths.h"
#include "common/text.h"

namespace tevlo {
namespace {

// Each marker is searched from the start of the summary line, so the fields may appear in any
// order.
constexpr std::string_view kIters = "iters=";
constexpr std::string_view kChips = "Exploitability (chips): ";
constexpr std::string_view kPct = "Exploitability (% of pot): ";
constexpr std::string_view kElapsed = "Elapsed (sec): ";

ExternalSolverOutcome fail(std::string text) {
    ExternalSolverOutcome o;
    o.error = std::move(text);
    return o;
}

// What follows the first occurrence of `marker`, up to its next occurrence.
bool field_text(std::string_view line, std::string_view marker, std::string_view& field) {
    const auto at = line.find(marker);
    if (at == std::string_view::npos) return false;
    field = line.substr(at + marker.size());
    const auto again = field.find(marker);
    if (again != std::string_view::npos) field = field.substr(0, again);
    return true;
}

// The first line that begins with "CFR:" after its leading white space.
bool find_summary_line(std::string_view text, std::string_view& line) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view candidate = text.substr(start, end - start);
        // A trailing carriage return is dropped from every line but the last, so CRLF output reads
        // like LF output.
        if (!last && !candidate.empty() && candidate.back() == '\r') candidate.remove_suffix(1);
        if (trim_start_unicode(candidate).starts_with("CFR:")) {
            line = trim_white_space(candidate);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Decodes UTF-8 code points so that multi-byte white space also ends the word.
std::string_view first_word(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const CodePoint cp = decode_utf8(text, i);
        if (is_white_space(cp.value)) break;
        i += cp.length;
    }
    return text.substr(0, i);
}

}  // namespace

std::filesystem::path river_solver_location(std::string* problem) {
    // Read once per process; later changes to the environment variable are not seen.
    static const std::string configured = [] {
        const char* v = std::getenv("TEVLO_RIVER_SOLVER");
        return std::string(v ? v : "");
    }();
    if (!configured.empty()) {
        std::filesystem::path p(configured);
        if (p.is_absolute()) return p;
        if (problem) *problem = fmt::format("TEVLO_RIVER_SOLVER must hold an absolute path, not {}", configured);
        return {};
    }
    // With no variable set, the solver is looked for beside this program's executable.
    if (auto dir = executable_dir(); dir && dir->is_absolute()) return *dir / "river_solver_optimized.exe";
    if (problem) *problem = "the folder of this program's executable is unknown";
    return {};
}

ExternalSolverOutcome parse_solver_summary(std::string_view stdout_text) {
    // Lossy conversion lets output with invalid UTF-8 still be searched.
    const std::string text = utf8_lossy(stdout_text);
    std::string_view line;
    if (!find_summary_line(text, line)) return fail("no line starting with `CFR:`");

    ExternalSolverOutcome o;
    std::string reason;
    std::string_view field;

    if (!field_text(line, kIters, field)) return fail("missing `iters=`");
    // Only the leading digits count: "1200 ..." gives "1200"; no digits gives an empty text, whose
    // refusal reason parse_u32 supplies.
    std::size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
    if (!parse_u32(field.substr(0, digits), o.result.iterations, reason))
        return fail("invalid iterations: " + reason);

    if (!field_text(line, kChips, field)) return fail("missing `Exploitability (chips):`");
    // The chips value ends at " |", as in "0.52 | …" giving "0.52".
    const auto bar = field.find(" |");
    if (bar == std::string_view::npos) return fail("missing ` |` after exploitability (chips)");
    if (!parse_decimal_f64(trim_white_space(field.substr(0, bar)), o.result.exploitability_chips, reason))
        return fail("invalid exploitability (chips): " + reason);

    if (!field_text(line, kPct, field)) return fail("missing `Exploitability (% of pot):`");
    const auto pct = field.find('%');
    if (pct == std::string_view::npos) return fail("missing `%` after exploitability (%)");
    if (!parse_decimal_f64(trim_white_space(field.substr(0, pct)), o.result.exploitability_pct, reason))
        return fail("invalid exploitability (% of pot): " + reason);

    if (!field_text(line, kElapsed, field)) return fail("missing `Elapsed (sec):`");
    // Example: "3.1 s" gives "3.1".
    const std::string_view word = first_word(trim_white_space(field));
    if (word.empty()) return fail("missing elapsed value");
    if (!parse_decimal_f64(word, o.result.elapsed_sec, reason)) return fail("invalid elapsed (sec): " + reason);

    o.ok = true;
    return o;
}

ExternalSolverOutcome run_river_solver_exe(const std::filesystem::path& program, std::size_t capture_limit) {
    const ChildRun run = run_child(program, capture_limit);
    if (!run.ran) return fail("failed to run solver: " + run.error);
    // Truncation is checked before the exit status so cut output is never parsed; standard output
    // is named when both streams were cut.
    if (run.out_cut || run.err_cut)
        return fail(fmt::format("solver output too large: more than {} bytes on standard {}", capture_limit,
                                run.out_cut ? "output" : "error"));
    if (!run.exited) {
        // sigabbrev_np returns null for a number it does not know, written as "?".
        const char* name = sigabbrev_np(run.signal);
        std::string text = fmt::format("solver was ended by signal {} (SIG{})", run.signal, name ? name : "?");
        const std::string err = utf8_lossy(run.err);
        if (!err.empty()) text += "\n" + err;
        return fail(std::move(text));
    }
    if (run.exit_code != 0) {
        std::string err = utf8_lossy(run.err);
        // A nonzero exit with standard error text reports that text alone.
        if (!err.empty()) return fail(std::move(err));
        return fail(fmt::format("solver exited with status Some({})", run.exit_code));
    }
    return parse_solver_summary(run.out);
}

std::string external_solver_result_json(const ExternalSolverResult& r) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "iterations");
    json_uint(w, r.iterations);
    json_key(w, "exploitability_chips");
    json_double(w, r.exploitability_chips);
    json_key(w, "exploitability_pct");
    json_double(w, r.exploitability_pct);
    json_key(w, "elapsed_sec");
    json_double(w, r.elapsed_sec);
    json_end_object(w);
    return std::move(w.out);
}

}  // namespace tevlo
