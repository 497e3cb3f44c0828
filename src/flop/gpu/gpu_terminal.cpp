/*
 * Computes one side's values at a terminal node from the GPU's dual-dot products. The node's
 * context picks a device matrix. The chosen side's rows are multiplied against the opponent's
 * reach into win and meet sums held in thread scratch memory. Those sums become chip values for
 * either a showdown or a fold terminal.
 */
#include "flop/gpu/gpu_terminal.h"

#include <optional>

#include "flop/gpu/gpu_compute.h"

namespace tevlo {

bool gpu_side_terminal(const GpuContext& gpu, const GpuMatrixSet& matrices, std::uint64_t stride,
                       const TreeNode& tn, const At& at, bool hero, std::span<const double> opp,
                       std::span<double> values) {
    std::optional<std::uint64_t> first, second;
    // Level 1 contexts index turn matrices directly, while level 2 contexts split as turn * stride
    // + river; for example, ctx 100 with stride 48 gives turn 2 and river 4. At level 0 both stay
    // empty and the root matrix is used.
    if (at.level == 1) first = at.ctx;
    if (at.level == 2) {
        first = at.ctx / stride;
        second = at.ctx % stride;
    }
    const GpuMatrix* g = gpu_matrix_at(matrices, first, second, stride);
    if (g == nullptr) return false;
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> win = scratch_take_uninit(arena, values.size()), meet = scratch_take_uninit(arena, values.size());
    const bool ok = gpu_dual_dot(gpu, hero ? g->hero_rows : g->villain_rows, opp, win, meet);
    if (ok) {
        if (const auto* sd = std::get_if<Showdown>(&tn)) {
            // The villain's rows give the hero's winning share against him.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = hero ? sd->pot * win[i] - sd->hero_invested * meet[i]
                                 : sd->pot * (meet[i] - win[i]) - sd->villain_invested * meet[i];
        } else {
            const auto& fw = std::get<FoldWin>(tn);
            const Player me = hero ? Player::Hero : Player::Villain;
            const double inv = hero ? fw.hero_invested : fw.villain_invested;
            const double u = fw.winner == me ? fw.pot - inv : -inv;
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = u * meet[i];
        }
    }
    // This runs whether or not the device call succeeded, so the two scratch spans never outlive
    // this call.
    scratch_reset(arena, mark);
    return ok;
}

}  // namespace tevlo
