// The solve inputs read from a command's `input` argument (object or array of
// the field values), the refusal of river spots that cannot be solved, and the
// console rendering of a river input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/json_read.h"
#include "common/inputs.h"

namespace tevlo {

// Readers for read_arg: e.g. read_arg<SolveInput>(args, "solve", "input",
// read_solve_input). `out` should be default-constructed.
ReadError read_solve_input(const JsonValue& v, SolveInput& out);
ReadError read_solve_flop_input(const JsonValue& v, SolveFlopInput& out);
ReadError read_solve_turn_input(const JsonValue& v, SolveTurnInput& out);

// Largest number of entries a range may hold (every two-card combo once).
inline constexpr std::size_t kMaxRangeEntries = 1326;

// Why the river solve cannot run this input, or nothing when it can: fewer than
// five valid, distinct cards among the first five board entries, an empty
// `bet_sizes`, `iterations` or `log_every` of 0, or a range longer than
// kMaxRangeEntries. Called before any solve starts.
std::optional<std::string> check_solve_input(const SolveInput& in);

// Multi-line console rendering: "SolveInput {", one "    field: value," line
// per field (lists one element per line, optionals as None / Some(...)), "}".
// No trailing line break.
std::string solve_input_debug_text(const SolveInput& in);

}  // namespace tevlo
