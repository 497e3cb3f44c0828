/*
 * Helpers for the river report files: text rules, bet percentages, the exploitability status word,
 * and folder and file writes whose failures are swallowed.
 */
#include "river/river_report_common.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

namespace tevlo {

std::string rule_line(char c, std::size_t count) {
    std::string out(count, c);
    out += '\n';
    return out;
}

std::int32_t size_percent(double size) {
    // std::round takes halves away from zero. The NaN check must follow it, because NaN fails both
    // range comparisons below and casting it would be undefined.
    const double p = std::round(100.0 * size);
    if (std::isnan(p)) return 0;
    if (p >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (p <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(p);
}

double exploit_pct_pot(double exploitability, double pot) {
    return pot > 1e-9 ? exploitability / pot * 100.0 : 0.0;
}

std::string_view exploit_status(const ExploitabilityResult& r, double pct_pot) {
    // Negative gains are tested first, so a negative gain reports NEG even when the exploitability
    // is not finite. A pct_pot of exactly 20 still counts as OK.
    if (r.hero_br_gain < -1e-6 || r.villain_br_gain < -1e-6) return "NEG";
    if (!std::isfinite(r.exploitability)) return "ERR";
    if (pct_pot <= 20.0) return "OK";
    if (pct_pot <= 50.0) return "MED";
    return "HIGH";
}

void ensure_folder(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
}

bool write_pieces(const std::filesystem::path& path, std::span<const std::string> pieces, bool append) {
    std::ofstream out(path, std::ios::out | std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out.is_open()) return false;
    for (const std::string& piece : pieces) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        out.flush();
        // Clearing the error state lets the next piece be written; the function still returns
        // true.
        if (!out) out.clear();
    }
    return true;
}

}  // namespace tevlo
