/*
 * Measures a river solution by its exploitability. It walks the game tree once per live combo pair
 * to get both players' EVs under the average strategies. It then walks once per combo of each
 * player to get that player's best-response value against the other's strategy. Both walks are
 * templates over a strategy source: MapSource reads the average-strategy maps directly and
 * ViewSource reads a prebuilt RiverStrategyView, and both public exploitability entry points run
 * on the view. The pair-EV and best-response helpers expose the same walks for one pair or combo,
 * and equity_default_strategy supplies play for opponent hands a source has no strategy for.
 */
#include "river/river_best_response.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/worker_pool.h"
#include "river/river_extraction.h"

namespace tevlo {
namespace {

// Strategies read from the two maps, with the arithmetic of the walks.
struct MapSource {
    const AverageStrategyMap* hero;
    const AverageStrategyMap* villain;

    // Returns the stored row of combo c at node s for the player to act, truncated or zero-padded
    // to n actions and passed through normalise_or_uniform; a missing entry starts as uniform 1/n.
    // The pointer aims into buf, so it stays valid only until buf is next changed.
    const double* ev(std::uint64_t s, bool is_hero, std::uint64_t c, std::size_t n,
                     std::vector<double>& buf) const {
        const AverageStrategyMap& m = is_hero ? *hero : *villain;
        const auto it = m.find(NodeComboKey{s, c});
        if (it == m.end()) {
            buf.assign(n, 1.0 / static_cast<double>(n));
        } else {
            buf.assign(n, 0.0);
            std::copy_n(it->second.begin(), std::min(n, it->second.size()), buf.begin());
        }
        buf = normalise_or_uniform(buf);
        return buf.data();
    }

    // Null when the map has no entry.
    const double* br(std::uint64_t s, bool is_hero, std::uint64_t c, std::size_t n,
                     std::vector<double>& buf) const {
        const AverageStrategyMap& m = is_hero ? *hero : *villain;
        const auto it = m.find(NodeComboKey{s, c});
        // Unlike ev, a missing entry is reported as null so that br_walk can fall back to
        // equity_default_strategy instead of a uniform row.
        if (it == m.end()) return nullptr;
        buf.assign(n, 0.0);
        std::copy_n(it->second.begin(), std::min(n, it->second.size()), buf.begin());
        buf = normalise_or_uniform(buf);
        return buf.data();
    }
};

// Each node s owns a block starting at block[s] with n entries per combo, so combo c's row starts
// at block[s] + c * n. For example, block[s] = 40, n = 3 and c = 2 give 46. The player flag and
// buffer are unused.
struct ViewSource {
    const RiverStrategyView* view;

    const double* ev(std::uint64_t s, bool, std::uint64_t c, std::size_t n,
                     std::vector<double>&) const {
        return view->ev_strategy.data() + view->block[s] + c * n;
    }
    const double* br(std::uint64_t s, bool, std::uint64_t c, std::size_t n,
                     std::vector<double>&) const {
        // A zero flag, read one byte per combo from present_block[s], yields null, the same signal
        // MapSource::br gives for a missing entry.
        if (view->present[view->present_block[s] + c] == 0) return nullptr;
        return view->br_strategy.data() + view->block[s] + c * n;
    }
};

// Net chips for each player: what they take from the pot minus what they put in.
struct Payoff {
    double hero;
    double villain;
};

// Terminal payoffs of a pair with hero share e.
inline Payoff terminal_payoff(const TreeNode& node, double e) {
    // At showdown hero takes share e of the pot and villain the rest, each less their own
    // investment. For example, pot 10, both invested 5 and e = 0.7 give hero +2 and villain -2.
    if (const auto* sd = std::get_if<Showdown>(&node))
        return {e * sd->pot - sd->hero_invested, (1.0 - e) * sd->pot - sd->villain_invested};
    // Any terminal that is not a Showdown is read as a FoldWin; std::get throws if it is neither.
    const auto& fw = std::get<FoldWin>(node);
    if (fw.winner == Player::Hero) return {fw.pot - fw.hero_invested, -fw.villain_invested};
    return {-fw.hero_invested, fw.pot - fw.villain_invested};
}

// Expected payoffs of the fixed pair (i, j) below node s. At each Decision the actor's row (hero
// combo i or villain combo j) weights the children's payoffs, and terminals are valued with hero
// equity e. A non-terminal that is not a Decision, or has no edges, is worth zero to both.
template <class Src>
Payoff pair_walk(const std::vector<TreeNode>& nodes, std::uint64_t s, std::uint64_t i,
                 std::uint64_t j, double e, std::uint64_t forced_node, bool force,
                 std::uint64_t forced_edge, const Src& src) {
    const TreeNode& node = nodes[s];
    if (is_terminal(node)) return terminal_payoff(node, e);
    const auto* d = std::get_if<Decision>(&node);
    if (d == nullptr || d->edges.empty()) return {0.0, 0.0};
    const std::size_t n = d->edges.size();
    // Children are walked with force cleared, so forcing takes effect only when s equals
    // forced_node in the call that carries force.
    if (force && s == forced_node && forced_edge < n) {
        // A one-hot strategy: the other children add exact zeros to a sum
        // that starts at +0.
        const Payoff c = pair_walk(nodes, d->edges[forced_edge].child, i, j, e, forced_node, false, 0, src);
        return {0.0 + c.hero, 0.0 + c.villain};
    }
    std::vector<double> buf;
    const double* sigma;
    // A forced_edge not below the edge count makes the forced node play uniformly instead of its
    // stored row.
    if (force && s == forced_node) {
        buf.assign(n, 1.0 / static_cast<double>(n));
        sigma = buf.data();
    } else {
        const bool is_hero = d->to_act == Player::Hero;
        sigma = src.ev(s, is_hero, is_hero ? i : j, n, buf);
    }
    double hs = 0.0;
    double vs = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        // A child of probability 0 adds an exact zero (the walk's values are
        // finite), so it is not visited.
        if (sigma[a] == 0.0) continue;
        const Payoff c = pair_walk(nodes, d->edges[a].child, i, j, e, forced_node, false, 0, src);
        hs += sigma[a] * c.hero;
        vs += sigma[a] * c.villain;
    }
    return {hs, vs};
}

struct BrContext {
    const std::vector<TreeNode>* nodes;
    const PairTable* table;
};

// Best response of the player `br` (combo a) against the other player's reach r.
template <class Src>
double br_walk(const BrContext& ctx, Player br, std::uint64_t s, std::uint64_t a,
               std::span<const double> r, const Src& src) {
    // The result is per unit of the opponent reach r, so its total b is the divisor; a branch with
    // almost no reach is worth 0 rather than dividing by about zero.
    double b = 0.0;
    for (double x : r) b += x;
    if (b <= 1e-18) return 0.0;
    const TreeNode& node = (*ctx.nodes)[s];
    const PairTable& t = *ctx.table;
    const bool hero_br = br == Player::Hero;
    if (is_terminal(node)) {
        double sum = 0.0;
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (!(r[k] > 0.0)) continue;
            // equity holds hero's share indexed [hero][villain], so the index order flips with the
            // responding side; terminal_payoff then supplies the responder's net.
            const double e = hero_br ? t.equity[a * t.stride + k] : t.equity[k * t.stride + a];
            const Payoff p = terminal_payoff(node, e);
            sum += r[k] * (hero_br ? p.hero : p.villain);
        }
        return sum / b;
    }
    const auto* d = std::get_if<Decision>(&node);
    if (d == nullptr || d->edges.empty()) return 0.0;
    const std::size_t n = d->edges.size();
    // At the responder's own nodes the opponent's reach is unchanged, so every child sees the same
    // r and the best child is taken; the responder's own strategy is never read.
    if (d->to_act == br) {
        double best = -std::numeric_limits<double>::infinity();
        for (const Edge& edge : d->edges) best = std::max(best, br_walk(ctx, br, edge.child, a, r, src));
        // Falls back to 0 if no child gave a finite value.
        return std::isfinite(best) ? best : 0.0;
    }
    // The opponent's strategy of every hand that reaches the node, once.
    std::vector<double> sig(r.size() * n, 0.0);
    std::vector<double> buf;
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (!(r[k] > 0.0)) continue;
        // The row is copied at once because a MapSource returns a pointer into buf, which the next
        // call overwrites.
        const double* sigma = src.br(s, !hero_br, k, n, buf);
        if (sigma != nullptr) {
            std::copy_n(sigma, n, sig.begin() + k * n);
        } else {
            // A hand with no strategy plays the default from its own equity: villain's is 1 - e
            // when hero responds, hero's is e otherwise.
            const double e = hero_br ? t.equity[a * t.stride + k] : t.equity[k * t.stride + a];
            const std::vector<double> def =
                equity_default_strategy(d->edges, n, hero_br ? 1.0 - e : e);
            std::copy_n(def.begin(), n, sig.begin() + k * n);
        }
    }
    double total = 0.0;
    std::vector<double> child_reach(r.size());
    // Each action splits the reach hand by hand, and the child's per-unit value is scaled back up
    // by that action's reach hj. For example, b = 2 and an action with hj = 0.5 and child value 4
    // add 2, which is 1 after dividing by b.
    for (std::size_t jdx = 0; jdx < n; ++jdx) {
        double hj = 0.0;
        for (std::size_t k = 0; k < r.size(); ++k) {
            child_reach[k] = r[k] > 0.0 ? r[k] * sig[k * n + jdx] : 0.0;
            hj += child_reach[k];
        }
        if (hj <= 1e-18) continue;
        total += hj * br_walk(ctx, br, d->edges[jdx].child, a, child_reach, src);
    }
    return total / b;
}

// Expects hw and vw to hold at least h and v weights and table to cover every (i, j). Returns a
// default result when a side is empty, root is outside the tree or no pair carries weight.
template <class Src>
ExploitabilityResult exploitability_impl(const GameTree& tree, std::uint64_t root, std::uint64_t h,
                                         std::uint64_t v, std::span<const double> hw,
                                         std::span<const double> vw, const PairTable& table,
                                         const Src& src) {
    ExploitabilityResult res;
    if (h == 0 || v == 0 || root >= tree.nodes.size()) return res;
    // A pair counts only when the table does not block it and its weight product, returned in w,
    // is positive.
    const auto live = [&](std::uint64_t i, std::uint64_t j, double& w) {
        if (table.blocked[i * table.stride + j] != 0) return false;
        w = hw[i] * vw[j];
        return w > 0.0;
    };

    // 1. Average EVs, pair values computed in parallel a block of rows at a
    // time and summed in (hero, villain) order.
    double total_w = 0.0;
    double sum_h = 0.0;
    double sum_v = 0.0;
    constexpr std::uint64_t kRows = 64;
    // Holds one block of kRows hero rows by v villains and is reused per block; entries of dead
    // pairs stay stale but are never read, since the summing loop applies the same live test.
    std::vector<Payoff> evs(std::min<std::uint64_t>(kRows, h) * v);
    for (std::uint64_t i0 = 0; i0 < h; i0 += kRows) {
        const std::uint64_t i1 = std::min(h, i0 + kRows);
        // Each parallel task writes only its own row of evs.
        parallel_for(i0, i1, [&](std::size_t i) {
            for (std::uint64_t j = 0; j < v; ++j) {
                double w;
                if (!live(i, j, w)) continue;
                const double e = table.equity[i * table.stride + j];
                evs[(i - i0) * v + j] = pair_walk(tree.nodes, root, i, j, e, root, false, 0, src);
            }
        });
        // Sums run serially in (i, j) order, so the floating-point totals are identical for any
        // thread count.
        for (std::uint64_t i = i0; i < i1; ++i)
            for (std::uint64_t j = 0; j < v; ++j) {
                double w;
                if (!live(i, j, w)) continue;
                total_w += w;
                sum_h += w * evs[(i - i0) * v + j].hero;
                sum_v += w * evs[(i - i0) * v + j].villain;
            }
    }
    if (total_w <= 1e-18) return res;

    const BrContext ctx{&tree.nodes, &table};
    // 3. and 4. Best responses, one walk per combo of the responding player.
    struct Term {
        bool used = false;
        double value = 0.0;
    };
    // The opponent reach is the opponent's weights with pairs blocked against a zeroed. br_walk
    // returns a value per unit of that reach, so it is scaled by the reach total e and by a's own
    // weight into a pair-weighted sum comparable with sum_h and sum_v.
    const auto br_side = [&](Player br, std::uint64_t count, std::uint64_t other,
                             std::span<const double> own_w, std::span<const double> other_w) {
        std::vector<Term> terms(count);
        parallel_for(0, count, [&](std::size_t a) {
            if (!(own_w[a] > 0.0)) return;
            std::vector<double> r(other, 0.0);
            double e = 0.0;
            for (std::uint64_t k = 0; k < other; ++k) {
                const bool blocked = br == Player::Hero ? table.blocked[a * table.stride + k] != 0
                                                        : table.blocked[k * table.stride + a] != 0;
                r[k] = blocked ? 0.0 : other_w[k];
                e += r[k];
            }
            if (e <= 1e-18) return;
            terms[a] = {true, own_w[a] * e * br_walk(ctx, br, root, a, r, src)};
        });
        // Terms are summed in combo order after the parallel loop, so the total does not depend on
        // scheduling.
        double sum = 0.0;
        for (const Term& t : terms)
            if (t.used) sum += t.value;
        return sum;
    };
    // Take hero weights {1, 0.5} against one villain combo of weight 1 with nothing blocked. Then
    // total_w = 1.5, hero's terms are 1 * BR(0) and 0.5 * BR(1), and hero_br_ev is their sum over
    // 1.5.
    const double br_h = br_side(Player::Hero, h, v, hw, vw);
    const double br_v = br_side(Player::Villain, v, h, vw, hw);

    res.hero_avg_ev = sum_h / total_w;
    res.villain_avg_ev = sum_v / total_w;
    res.hero_br_ev = br_h / total_w;
    res.villain_br_ev = br_v / total_w;
    res.hero_br_gain = res.hero_br_ev - res.hero_avg_ev;
    res.villain_br_gain = res.villain_br_ev - res.villain_avg_ev;
    // Exploitability adds both players' gains from switching to a best response against the
    // other's average strategy.
    res.exploitability = res.hero_br_gain + res.villain_br_gain;
    return res;
}

}  // namespace

ExploitabilityResult river_exploitability(const GameTree& tree, std::uint64_t root,
                                          std::uint64_t h, std::uint64_t v,
                                          std::span<const double> hero_weights,
                                          std::span<const double> villain_weights,
                                          const PairTable& table, const AverageStrategyMap& hero,
                                          const AverageStrategyMap& villain) {
    // Building the view first means the map form and the view form both run the same ViewSource
    // walk.
    const RiverStrategyView view = build_river_strategy_view(tree, h, v, hero, villain);
    return river_exploitability(tree, root, h, v, hero_weights, villain_weights, table, view);
}

ExploitabilityResult river_exploitability(const GameTree& tree, std::uint64_t root,
                                          std::uint64_t h, std::uint64_t v,
                                          std::span<const double> hero_weights,
                                          std::span<const double> villain_weights,
                                          const PairTable& table, const RiverStrategyView& view) {
    return exploitability_impl(tree, root, h, v, hero_weights, villain_weights, table,
                               ViewSource{&view});
}

double pair_ev_hero(const GameTree& tree, std::uint64_t node, std::uint64_t i, std::uint64_t j,
                    double e, std::uint64_t forced_node, bool force, std::uint64_t forced_edge,
                    const AverageStrategyMap& hero, const AverageStrategyMap& villain) {
    // Walks the maps directly through MapSource and keeps only the hero half of the payoff.
    return pair_walk(tree.nodes, node, i, j, e, forced_node, force, forced_edge,
                     MapSource{&hero, &villain})
        .hero;
}

double pair_ev_villain(const GameTree& tree, std::uint64_t node, std::uint64_t i, std::uint64_t j,
                       double e, std::uint64_t forced_node, bool force, std::uint64_t forced_edge,
                       const AverageStrategyMap& hero, const AverageStrategyMap& villain) {
    return pair_walk(tree.nodes, node, i, j, e, forced_node, force, forced_edge,
                     MapSource{&hero, &villain})
        .villain;
}

std::pair<double, double> pair_ev_view(const GameTree& tree, std::uint64_t node, std::uint64_t i,
                                       std::uint64_t j, double e, std::uint64_t forced_node,
                                       bool force, std::uint64_t forced_edge,
                                       const RiverStrategyView& view) {
    // One walk yields both halves of the payoff.
    const Payoff p =
        pair_walk(tree.nodes, node, i, j, e, forced_node, force, forced_edge, ViewSource{&view});
    return {p.hero, p.villain};
}

double best_response_hero(const GameTree& tree, std::uint64_t node, std::uint64_t a,
                          std::uint64_t v, std::span<const double> r, const PairTable& table,
                          const AverageStrategyMap& villain) {
    // br_walk never reads hero's map when hero responds, so an empty map is passed for that side.
    const AverageStrategyMap none;
    const BrContext ctx{&tree.nodes, &table};
    // Only the first v entries of r are used, one per villain combo.
    return br_walk(ctx, Player::Hero, node, a, r.first(std::min<std::size_t>(v, r.size())),
                   MapSource{&none, &villain});
}

double best_response_villain(const GameTree& tree, std::uint64_t node, std::uint64_t a,
                             std::uint64_t h, std::span<const double> r, const PairTable& table,
                             const AverageStrategyMap& hero) {
    const AverageStrategyMap none;
    const BrContext ctx{&tree.nodes, &table};
    return br_walk(ctx, Player::Villain, node, a, r.first(std::min<std::size_t>(h, r.size())),
                   MapSource{&hero, &none});
}

// With Fold, Call, Raise and x = 0.6, fold gets 0.4 and the two other edges 0.3 each. Without a
// Fold, Check takes 1 - x and the Bet or Raise edges split x, while any other kind gets 0.
std::vector<double> equity_default_strategy(std::span<const Edge> edges, std::size_t n, double x) {
    std::vector<double> out(n, 0.0);
    const double d = std::max(1.0 - x, 0.0);
    // Only the first min(n, edge count) slots are filled, though the shares count every edge.
    const std::size_t m = std::min(n, edges.size());
    const bool has_fold = std::any_of(edges.begin(), edges.end(),
                                      [](const Edge& e) { return e.action.kind == ActionKind::Fold; });
    if (has_fold) {
        std::size_t others = 0;
        for (const Edge& e : edges) others += e.action.kind != ActionKind::Fold ? 1 : 0;
        // The max keeps the division defined when Fold is the only edge.
        const double share = x / static_cast<double>(std::max<std::size_t>(others, 1));
        for (std::size_t k = 0; k < m; ++k) out[k] = edges[k].action.kind == ActionKind::Fold ? d : share;
    } else {
        std::size_t bets = 0;
        for (const Edge& e : edges)
            bets += (e.action.kind == ActionKind::Bet || e.action.kind == ActionKind::Raise) ? 1 : 0;
        const double share = x / static_cast<double>(std::max<std::size_t>(bets, 1));
        for (std::size_t k = 0; k < m; ++k) {
            const ActionKind kind = edges[k].action.kind;
            if (kind == ActionKind::Check) out[k] = d;
            else if (kind == ActionKind::Bet || kind == ActionKind::Raise) out[k] = share;
        }
    }
    double sum = 0.0;
    for (double p : out) sum += p;
    // If nothing got weight, as with x = 1 and no Bet or Raise edge, the result is uniform over
    // max(n, 1) entries.
    if (sum < 1e-18) {
        const std::size_t u = std::max<std::size_t>(n, 1);
        return std::vector<double>(u, 1.0 / static_cast<double>(u));
    }
    for (double& p : out) p /= sum;
    return out;
}

// bets always has k entries. A node outside the tree or not a Decision gives no check and
// all-empty bets, and Bet edges of size index k or more are ignored.
CheckAndBetEdges check_and_bet_edges(std::span<const TreeNode> nodes, std::uint64_t node,
                                     std::size_t k) {
    CheckAndBetEdges out;
    out.bets.assign(k, std::nullopt);
    if (node >= nodes.size()) return out;
    const auto* d = std::get_if<Decision>(&nodes[node]);
    if (d == nullptr) return out;
    for (std::size_t pos = 0; pos < d->edges.size(); ++pos) {
        const Action& a = d->edges[pos].action;
        if (a.kind == ActionKind::Check) out.check = pos;
        else if (a.kind == ActionKind::Bet && a.size_index < k) out.bets[a.size_index] = pos;
    }
    return out;
}

}  // namespace tevlo
