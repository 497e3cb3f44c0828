// Small pieces shared by the river solve's report files: rule lines, bet-size
// percentages, the exploitability status word, and file writes that never
// stop a solve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "river/river_best_response.h"

namespace tevlo {

// `count` copies of `c` and a line feed.
std::string rule_line(char c, std::size_t count);

// 100 x size rounded half away from zero, saturated to a signed 32-bit value
// (NaN gives 0).
std::int32_t size_percent(double size);

// exploitability / pot x 100, or 0 when the pot is 1e-9 or less.
double exploit_pct_pot(double exploitability, double pot);

// "NEG" when a gain is below -1e-6, "ERR" when the exploitability is not
// finite, then "OK" up to 20 % of the pot, "MED" up to 50 %, else "HIGH".
std::string_view exploit_status(const ExploitabilityResult& r, double pct_pot);

// Creates the folder and its missing parents; failures are ignored.
void ensure_folder(const std::filesystem::path& dir);

// Writes the pieces one after another to a file opened for appending or
// truncated (created when missing). Returns false when the file cannot be
// opened; a failed write is skipped and the next piece is still tried.
bool write_pieces(const std::filesystem::path& path, std::span<const std::string> pieces, bool append);

// values[k], or 0 beyond the end of the list.
inline double value_or_zero(std::span<const double> values, std::size_t k) {
    return k < values.size() ? values[k] : 0.0;
}

}  // namespace tevlo
