/*
 * Both functions write to the console and return nothing. The input block prints the full debug
 * rendering, then each list, the pot and the stack on their own lines, then warns about odd range
 * entries. The result block prints up to three rows per player and then the reply's JSON. Long
 * JSON is cut at a byte count that is moved back so no UTF-8 character is split.
 */
#include "app/handler_console.h"

#include <algorithm>

#include "app/inputs_json.h"
#include "app/records_json.h"
#include "common/console.h"
#include "common/format.h"

namespace tevlo {
namespace {

// JSON up to this many bytes prints whole; longer JSON prints at most this many bytes, and fewer
// when a character spans the cut.
constexpr std::size_t kPreviewBytes = 2000;

// Checks byte length only, so any four-byte text passes; e.g. "AhK" at index 2 of the hero range
// is reported as at 2.
void warn_bad_hands(const std::vector<std::string>& range, const char* who) {
    for (std::size_t i = 0; i < range.size(); ++i) {
        if (range[i].size() != 4) console_outf("⚠️ BAD {} HAND at {}: {}", who, i, range[i]);
    }
}

// Copies up to three rows from the front: five rows give the first three, and an empty list gives
// an empty one.
std::vector<ComboResult> first_rows(const std::vector<ComboResult>& rows) {
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, rows.size()))};
}

// The cut never splits a character: it backs off to the start of one.
std::size_t preview_cut(const std::string& text) {
    // Called only for text longer than kPreviewBytes, so text[cut] is in range. E.g. a three-byte
    // character at bytes 1998–2000 moves cut from 2000 to 1999 to 1998, and the preview keeps 1998
    // bytes.
    std::size_t cut = kPreviewBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

void print_solve_input_block(const SolveInput& in) {
    console_out("📥 RAW SOLVE INPUT RECEIVED BY BACKEND:");
    console_out(solve_input_debug_text(in));
    console_out("🔥 SOLVE CALLED FROM FRONTEND");
    console_outf("👉 HERO RANGE (len={}): {}", in.hero_range.size(), fmt_list_quoted(in.hero_range));
    console_outf("👉 VILLAIN RANGE (len={}): {}", in.villain_range.size(), fmt_list_quoted(in.villain_range));
    console_outf("👉 BOARD: {}", fmt_list_quoted(in.board));
    console_outf("👉 POT: {}", fmt_f64(in.pot));
    console_outf("👉 STACK: {}", fmt_f64(in.stack));
    warn_bad_hands(in.hero_range, "HERO");
    warn_bad_hands(in.villain_range, "VILLAIN");
}

void print_solve_result_block(const SolveOutput& out) {
    console_outf("✅ SOLVE RETURNING {} hero + {} villain combos", out.hero.size(), out.villain.size());
    console_out("================ RETURN DEBUG ================");
    console_outf("👉 HERO (first 3): {}", debug_text(first_rows(out.hero)));
    console_outf("👉 VILLAIN (first 3): {}", debug_text(first_rows(out.villain)));
    console_out("==============================================");
    // Shortest form here, while the reply river_solve_command sends uses FloatForm::Widened, so
    // printed numbers may differ from the sent ones.
    const std::string json = to_json_text(out, FloatForm::Shortest);
    if (json.size() <= kPreviewBytes) {
        console_outf("📦 SOLVE OUTPUT JSON: {}", json);
    } else {
        console_outf("📦 SOLVE OUTPUT JSON: {}… (truncated)", std::string_view(json).substr(0, preview_cut(json)));
    }
}

}  // namespace tevlo
