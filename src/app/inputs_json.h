// The solve inputs read from a command's `input` argument (object or array of
// the field values), and the console rendering of a river input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/json_read.h"
#include "common/inputs.h"

namespace tevlo {

// Readers for read_arg: e.g. read_arg<SolveInput>(args, "solve", "input",
// read_solve_input). `out` should be default-constructed. A field's reading
// error names its key first ("`iterations`: invalid value: integer `-1`,
// expected usize"). The river input refuses `method` and
// `target_exploitability` (other than null): the river has one method.
ReadError read_solve_input(const JsonValue& v, SolveInput& out);
ReadError read_solve_flop_input(const JsonValue& v, SolveFlopInput& out);
ReadError read_solve_turn_input(const JsonValue& v, SolveTurnInput& out);

// Multi-line console rendering: "SolveInput {", one "    field: value," line
// per field up to reset_accumulators_at (lists one element per line,
// optionals as None / Some(...)), "}". The weight lists, one entry per combo,
// are not printed. No trailing line break.
std::string solve_input_debug_text(const SolveInput& in);

}  // namespace tevlo
