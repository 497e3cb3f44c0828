// The command-line transport: `tevlo_solver invoke <name> [file.json|-]`.
#pragma once

namespace tevlo {

// argv holds the command name and optionally the argument file ("-" or none:
// standard input). Prints the reply JSON on stdout (exit 0) or the error text on
// stderr (exit 1); a background solve is waited for and its result printed.
int run_invoke(int argc, char** argv);

}  // namespace tevlo
