/*
 * Builds the plan for a batched CFR+ iteration over a river tree and runs that iteration on it.
 * build_plan lays decision visits out in pre-order with one StepEdge per edge and hands each
 * visit's matrix-product jobs to the two sides. It also sizes every buffer, and build_matrices
 * picks prefix or dense forms for each side's equity and overlap matrices. An iteration runs
 * forward_pass for both players, then the first product pass. When merged visits exist, it runs
 * resolve_merged and the second product pass. backward_pass runs last, and each stage reads what
 * earlier stages wrote into the shared StepSide buffers and the storage's regret and strategy
 * tables.
 */
#include "river/river_batched_step.h"

#include <algorithm>

#include "common/worker_pool.h"
#include "river/river_batched_parts.h"

namespace tevlo {

// At a node where the own player acts, this packs the reach flowing into terminal children,
// weighted by payoffs, as inputs to the other player's products. xe carries showdown pots, to meet
// the equity matrix, and xo the rest, to meet the overlap matrix. Only combos [lo, hi) are
// written, each into its own packed column, so disjoint chunks touch disjoint entries.
void step_other_inputs(RiverStepPlan& plan, const StepNode& node, bool own_hero, const double* reach,
                       const double* sigma, std::size_t lo, std::size_t hi) {
    // A visit with neither job serves no terminal child to the opponent, so there is nothing to
    // write.
    if (node.other_e == kNoJob && node.other_o == kNoJob) return;
    StepSide& own = own_hero ? plan.hero : plan.villain;
    StepSide& other = own_hero ? plan.villain : plan.hero;
    const std::size_t cnt = own.combos.size();
    const StepEdge* edges = plan.edges.data() + node.first_edge;
    for (std::size_t c = lo; c < hi; ++c) {
        double xe = 0.0;
        double xo = 0.0;
        for (std::size_t a = 0; a < node.n_edges; ++a) {
            const StepEdge& e = edges[a];
            // Reach into edge a is the node's reach times the chance of choosing a; sigma is
            // edge-major with stride cnt.
            const double r = reach[c] * sigma[a * cnt + c];
            if (e.kind == StepEdge::ShowdownChild) {
                xe += e.pot * r;
                // For the hero as the other player, a showdown pays pot times its share less its
                // investment, so xo gets -hero_invested. The villain's value is read as the o
                // product less the e product (see step_collect_values), so pot also lands in xo:
                // pot·ov - pot·eq - villain_invested·ov.
                xo += (own_hero ? e.pot - e.villain_invested : -e.hero_invested) * r;
            } else if (e.kind == StepEdge::FoldChild) {
                // A fold's payoff is fixed for any pair that can meet, so it goes with the overlap
                // product.
                xo += (own_hero ? e.villain_payoff : e.hero_payoff) * r;
            }
        }
        if (node.other_e != kNoJob) other.input_e[packed_input_index(node.other_e, c, cnt)] = xe;
        if (node.other_o != kNoJob) other.input_o[packed_input_index(node.other_o, c, cnt)] = xo;
    }
}

// At a node where the opponent acts, the own player's reach is unchanged along every edge, so it
// is copied to each decision child. It is also the input of the acting player's own products at
// this node; act_e and act_o index the acting side, named other here.
void step_pass_reach(RiverStepPlan& plan, std::size_t dn, bool own_hero, std::size_t lo, std::size_t hi) {
    const StepNode& node = plan.nodes[dn];
    StepSide& own = own_hero ? plan.hero : plan.villain;
    StepSide& other = own_hero ? plan.villain : plan.hero;
    const std::size_t cnt = own.combos.size();
    const double* reach = own.reach.data() + dn * cnt;
    const StepEdge* edges = plan.edges.data() + node.first_edge;
    for (std::size_t a = 0; a < node.n_edges; ++a) {
        if (edges[a].kind != StepEdge::DecisionChild) continue;
        double* child = own.reach.data() + edges[a].child * cnt;
        for (std::size_t c = lo; c < hi; ++c) child[c] = reach[c];
    }
    if (node.act_e != kNoJob)
        for (std::size_t c = lo; c < hi; ++c) other.input_e[packed_input_index(node.act_e, c, cnt)] = reach[c];
    if (node.act_o != kNoJob)
        for (std::size_t c = lo; c < hi; ++c) other.input_o[packed_input_index(node.act_o, c, cnt)] = reach[c];
}

// Gives the own player's value at a node where the opponent acts. Terminal children come from the
// outputs of jobs other_e and other_o, fed by the acting player's reach in step_other_inputs.
// Decision children add without weights, since the acting player's choice already sits in the
// opponent reach behind their products.
void step_collect_values(RiverStepPlan& plan, std::size_t dn, bool own_hero, std::size_t lo, std::size_t hi) {
    const StepNode& node = plan.nodes[dn];
    StepSide& own = own_hero ? plan.hero : plan.villain;
    const std::size_t cnt = own.combos.size();
    const std::size_t stride = own.rows_padded;
    const StepEdge* edges = plan.edges.data() + node.first_edge;
    double* value = own.values.data() + dn * cnt;
    // Output rows are rows_padded apart, not cnt.
    const double* oe = node.other_e != kNoJob ? own.output_e.data() + node.other_e * stride : nullptr;
    const double* oo = node.other_o != kNoJob ? own.output_o.data() + node.other_o * stride : nullptr;
    for (std::size_t c = lo; c < hi; ++c) {
        double v = 0.0;
        if (own_hero) {
            if (oe != nullptr) v += oe[c];
            if (oo != nullptr) v += oo[c];
        } else {
            // The villain's e product is taken against the hero's share, so it is subtracted:
            // pot·ov - pot·eq_hero is the villain's pot share.
            if (oo != nullptr) v += oo[c];
            if (oe != nullptr) v -= oe[c];
        }
        value[c] = v;
    }
    for (std::size_t a = 0; a < node.n_edges; ++a) {
        if (edges[a].kind != StepEdge::DecisionChild) continue;
        const double* child = own.values.data() + edges[a].child * cnt;
        for (std::size_t c = lo; c < hi; ++c) value[c] += child[c];
    }
}

namespace {

// Keeps the combos with non-zero weight, in ascending order, with their weights; every_combo keeps
// them all. The indices map compact positions back to matrix and storage columns.
StepSide make_side(std::span<const double> weights, bool every_combo) {
    StepSide s;
    for (std::size_t c = 0; c < weights.size(); ++c)
        if (every_combo || weights[c] != 0.0) {
            s.combos.push_back(static_cast<std::uint32_t>(c));
            s.weights.push_back(weights[c]);
        }
    return s;
}

// A node reached on several paths must have only terminal children.
bool merges_supported(const GameTree& tree) {
    // Counts incoming edges per node; an out-of-range child rejects the tree before it is used as
    // an index.
    std::vector<std::uint32_t> parents(tree.nodes.size(), 0);
    for (const TreeNode& n : tree.nodes)
        if (const auto* d = std::get_if<Decision>(&n))
            for (const Edge& e : d->edges) {
                if (e.child >= tree.nodes.size()) return false;
                ++parents[e.child];
            }
    for (std::size_t s = 0; s < tree.nodes.size(); ++s) {
        const auto* d = std::get_if<Decision>(&tree.nodes[s]);
        if (d == nullptr || parents[s] < 2) continue;
        for (const Edge& e : d->edges)
            if (!is_terminal(tree.nodes[e.child])) return false;
    }
    // The root must be in range too, so an empty tree fails here.
    return tree.root < tree.nodes.size();
}

// Regret matching of one combo's regrets at a node.
inline void current_strategy(const double* regret, std::size_t N, std::size_t n, double* sigma,
                             std::size_t cnt) {
    // Normalises positive regrets to sum 1, with regret strided by N and sigma by cnt. Regrets (3,
    // -1, 1) give (0.75, 0, 0.25). A total at or below 1e-18, such as all regrets non-positive,
    // gives uniform 1/n.
    double total = 0.0;
    for (std::size_t a = 0; a < n; ++a) total += std::max(regret[a * N], 0.0);
    for (std::size_t a = 0; a < n; ++a)
        sigma[a * cnt] = total > 1e-18 ? std::max(regret[a * N], 0.0) / total : 1.0 / static_cast<double>(n);
}

// Shared read-only by every chunk: iteration t and delay d. Strategy sums grow only once t > d,
// each step weighted by t.
struct IterationContext {
    RiverStepPlan* plan;
    RiverCfrStorage* storage;
    std::uint64_t t;
    std::uint64_t d;
};

// Top-down pass of one player over its combos [lo, hi): current strategies,
// reach of every decision node, averages, and the inputs of the other
// player's products.
void forward_pass(const IterationContext& ctx, bool own_hero, std::size_t lo, std::size_t hi) {
    RiverStepPlan& plan = *ctx.plan;
    StepSide& own = own_hero ? plan.hero : plan.villain;
    RiverCfrStorage& st = *ctx.storage;
    std::vector<double>& regret = own_hero ? st.hero_regret_sum : st.villain_regret_sum;
    std::vector<double>& strat_sum = own_hero ? st.hero_strategy_sum : st.villain_strategy_sum;
    std::vector<double>& den = own_hero ? st.hero_den : st.villain_den;
    const std::size_t N = own_hero ? st.n_hero : st.n_villain;
    const std::size_t cnt = own.combos.size();
    const bool average = ctx.t > ctx.d;
    const double tw = static_cast<double>(ctx.t);

    // Step node 0 is the root, because visits are in pre-order, and its reach is the range weight.
    // Every later node's reach is written by its parent, which comes earlier in pre-order.
    for (std::size_t c = lo; c < hi; ++c) own.reach[c] = own.weights[c];
    for (std::size_t dn = 0; dn < plan.nodes.size(); ++dn) {
        const StepNode& node = plan.nodes[dn];
        const double* reach = own.reach.data() + dn * cnt;
        const StepEdge* edges = plan.edges.data() + node.first_edge;
        const std::size_t n = node.n_edges;
        // At the opponent's node, reach passes through unchanged and feeds the opponent's
        // products.
        if (node.hero != own_hero) {
            step_pass_reach(plan, dn, own_hero, lo, hi);
            continue;
        }
        if (node.merged) continue;  // resolved after the first pass over the matrices
        double* sigma = own.sigma.data() + node.sigma_offset;
        const std::size_t off = node.slot.offset;
        // The slot offset locates this node's regrets, and the combo's original index selects the
        // column.
        for (std::size_t c = lo; c < hi; ++c)
            current_strategy(regret.data() + off + own.combos[c], N, n, sigma + c, cnt);
        for (std::size_t a = 0; a < n; ++a) {
            if (edges[a].kind != StepEdge::DecisionChild) continue;
            double* child = own.reach.data() + edges[a].child * cnt;
            // Child reach is this node's reach times the edge probability; terminal edges need no
            // reach buffer.
            for (std::size_t c = lo; c < hi; ++c) child[c] = reach[c] * sigma[a * cnt + c];
        }
        // Linear averaging adds t·reach·sigma to the strategy sums and t·reach to the denominator,
        // both in original combo columns.
        if (average) {
            for (std::size_t c = lo; c < hi; ++c) {
                const std::size_t oc = own.combos[c];
                const double m = tw * reach[c];
                for (std::size_t a = 0; a < n; ++a) strat_sum[off + a * N + oc] += m * sigma[a * cnt + c];
                den[node.slot.den_offset + oc] += m;
            }
        }
        // Feeds the opponent's first-pass products for this visit's terminal children.
        step_other_inputs(plan, node, own_hero, reach, sigma, lo, hi);
    }
}

// Bottom-up pass of one player over its combos [lo, hi): values of every
// decision node and the regret update at its own nodes.
void backward_pass(const IterationContext& ctx, bool own_hero, std::size_t lo, std::size_t hi,
                   std::vector<double>& w) {
    RiverStepPlan& plan = *ctx.plan;
    StepSide& own = own_hero ? plan.hero : plan.villain;
    RiverCfrStorage& st = *ctx.storage;
    std::vector<double>& regret = own_hero ? st.hero_regret_sum : st.villain_regret_sum;
    const std::size_t N = own_hero ? st.n_hero : st.n_villain;
    const std::size_t cnt = own.combos.size();
    const std::size_t stride = own.rows_padded;
    const std::size_t width = hi - lo;

    // Reverse pre-order handles every child before its parent, so child values are ready when
    // read.
    for (std::size_t dn = plan.nodes.size(); dn-- > 0;) {
        const StepNode& node = plan.nodes[dn];
        const StepEdge* edges = plan.edges.data() + node.first_edge;
        const std::size_t n = node.n_edges;
        double* value = own.values.data() + dn * cnt;
        if (node.hero != own_hero) {
            // At the opponent's node, the own value is products plus children, with no own
            // strategy involved.
            step_collect_values(plan, dn, own_hero, lo, hi);
            continue;
        }
        if (node.merged) continue;  // value and regrets set when the visits were resolved
        // w holds this chunk's per-edge values, edge-major with row width hi - lo. It only grows,
        // so the thread_local buffer is reused across nodes and iterations.
        if (w.size() < n * width) w.resize(n * width);
        const double* ae = node.act_e != kNoJob ? own.output_e.data() + node.act_e * stride : nullptr;
        const double* ao = node.act_o != kNoJob ? own.output_o.data() + node.act_o * stride : nullptr;
        for (std::size_t a = 0; a < n; ++a) {
            const StepEdge& e = edges[a];
            double* wa = w.data() + a * width;
            if (e.kind == StepEdge::DecisionChild) {
                const double* child = own.values.data() + e.child * cnt;
                for (std::size_t c = lo; c < hi; ++c) wa[c - lo] = child[c];
            } else {
                // Terminal edges take their value for combo c from the acting player's product
                // rows ae and ao.
                for (std::size_t c = lo; c < hi; ++c) wa[c - lo] = step_terminal_value(e, own_hero, ae, ao, c);
            }
        }
        const double* sigma = own.sigma.data() + node.sigma_offset;
        for (std::size_t c = lo; c < hi; ++c) {
            double v = 0.0;
            // Node value is the strategy-weighted sum of edge values.
            for (std::size_t a = 0; a < n; ++a) v += sigma[a * cnt + c] * w[a * width + c - lo];
            value[c] = v;
        }
        const std::size_t off = node.slot.offset;
        // CFR+ update: each regret gains the combo's range weight times the edge's gain over the
        // node value, then is floored at 0. With weight 0.5, edge values (2, 0) and value 1.2,
        // regrets move by +0.4 and -0.6, and the second stops at 0.
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t c = lo; c < hi; ++c) {
                double& r = regret[off + a * N + own.combos[c]];
                r = std::max(0.0, r + own.weights[c] * (w[a * width + c - lo] - value[c]));
            }
    }
}

// The visits of each merged node of one player, in order, for its combos
// [lo, hi): each visit plays the regrets the previous one left, as the
// recursive pass does. Its children are terminal, so its edge values are
// the first pass's products.
void resolve_merged(const IterationContext& ctx, bool own_hero, std::size_t lo, std::size_t hi) {
    RiverStepPlan& plan = *ctx.plan;
    StepSide& own = own_hero ? plan.hero : plan.villain;
    RiverCfrStorage& st = *ctx.storage;
    std::vector<double>& regret = own_hero ? st.hero_regret_sum : st.villain_regret_sum;
    std::vector<double>& strat_sum = own_hero ? st.hero_strategy_sum : st.villain_strategy_sum;
    std::vector<double>& den = own_hero ? st.hero_den : st.villain_den;
    const std::size_t N = own_hero ? st.n_hero : st.n_villain;
    const std::size_t cnt = own.combos.size();
    const std::size_t stride = own.rows_padded;
    const bool average = ctx.t > ctx.d;
    const double tw = static_cast<double>(ctx.t);
    std::vector<double> w;
    // All visits of one tree node share its actor, so the first visit decides whose group it is.
    for (const std::vector<std::uint32_t>& visits : plan.merged_visits) {
        if (plan.nodes[visits.front()].hero != own_hero) continue;
        // Visits run in pre-order; for each combo, a visit reads the regrets that the previous
        // visit left.
        for (std::uint32_t dn : visits) {
            const StepNode& node = plan.nodes[dn];
            const StepEdge* edges = plan.edges.data() + node.first_edge;
            const std::size_t n = node.n_edges;
            const std::size_t off = node.slot.offset;
            const double* reach = own.reach.data() + dn * cnt;
            double* sigma = own.sigma.data() + node.sigma_offset;
            double* value = own.values.data() + dn * cnt;
            // The acting player's products of merged visits were assigned to the first pass, so
            // their outputs are ready here.
            const double* ae = node.act_e != kNoJob ? own.output_e.data() + node.act_e * stride : nullptr;
            const double* ao = node.act_o != kNoJob ? own.output_o.data() + node.act_o * stride : nullptr;
            // merges_supported allows only terminal children here, so one value per edge suffices.
            w.resize(n);
            for (std::size_t c = lo; c < hi; ++c) {
                const std::size_t oc = own.combos[c];
                // The strategy lands in this visit's sigma, which step_other_inputs reads below.
                current_strategy(regret.data() + off + oc, N, n, sigma + c, cnt);
                double v = 0.0;
                for (std::size_t a = 0; a < n; ++a) {
                    w[a] = step_terminal_value(edges[a], own_hero, ae, ao, c);
                    v += sigma[a * cnt + c] * w[a];
                }
                value[c] = v;
                for (std::size_t a = 0; a < n; ++a) {
                    double& r = regret[off + a * N + oc];
                    // Applied at once, so the next visit of this combo plays the updated regrets.
                    r = std::max(0.0, r + own.weights[c] * (w[a] - v));
                }
                if (average) {
                    const double m = tw * reach[c];
                    for (std::size_t a = 0; a < n; ++a) strat_sum[off + a * N + oc] += m * sigma[a * cnt + c];
                    den[node.slot.den_offset + oc] += m;
                }
            }
            // These inputs belong to second-pass jobs, served by run_step_products(plan, true).
            step_other_inputs(plan, node, own_hero, reach, sigma, lo, hi);
        }
    }
}

}  // namespace

// Estimates the plan's memory for h hero and v villain combos from decision and edge counts alone,
// as if every combo takes part.
std::uint64_t river_step_plan_bytes(const GameTree& tree, std::uint64_t h, std::uint64_t v) {
    std::uint64_t decisions = 0;
    std::uint64_t edges = 0;
    for (const TreeNode& n : tree.nodes)
        if (const auto* d = std::get_if<Decision>(&n)) {
            ++decisions;
            edges += d->edges.size();
        }
    // Rounds h + 1 up to whole panels, so the result is never below padded(h).
    const std::uint64_t hp = (h + kPanelRows) / kPanelRows * kPanelRows;
    const std::uint64_t vp = (v + kPanelRows) / kPanelRows * kPanelRows;
    // Bounds one side's e plus o jobs. Each visit adds at most one of each kind to a side, and
    // rounding the first pass to a block adds under kJobBlock per kind.
    const std::uint64_t jobs = 2 * decisions + 2 * kJobBlock;
    const std::uint64_t lanes = jobs + kPrefixLanes;
    // Matrices: dense panels, or prefix forms whose corrections are at most
    // one index per pair.
    std::uint64_t bytes = 2 * (hp * v + vp * h) * sizeof(float);
    bytes += 2 * jobs * (h + v + hp + vp) * sizeof(double);         // inputs and outputs
    bytes += 8 * (h + 1 + v + 1) * lanes * sizeof(double);          // prefix workspaces
    bytes += 2 * decisions * (h + v) * sizeof(double);              // reach and values
    bytes += edges * (h + v) * sizeof(double);                      // strategies
    bytes += edges * sizeof(StepEdge) + decisions * sizeof(StepNode);
    return bytes;
}

namespace {

// Rounds rows up to a whole number of panels; 0 stays 0.
std::size_t padded(std::size_t rows) { return (rows + kPanelRows - 1) / kPanelRows * kPanelRows; }

// The equity and overlap matrices of both players over the combos that take
// part, each in prefix form where possible.
void build_matrices(RiverStepPlan& plan, const EquityMatrix& matrix,
                    std::span<const std::uint32_t> hero_strength,
                    std::span<const std::uint32_t> villain_strength) {
    // v is the full villain count, because matrix entries are hero-major over original indices.
    const std::size_t v = matrix.villain_count;
    const auto& hs = plan.hero.combos;
    const auto& vs = plan.villain.combos;
    const std::size_t hc = hs.size();
    const std::size_t vc = vs.size();
    plan.hero.rows_padded = padded(hc);
    plan.villain.rows_padded = padded(vc);
    // Entries seen from each side: (own combo, opponent combo).
    const auto hero_eq = [&](std::size_t r, std::size_t j) { return matrix.equity[hs[r] * v + vs[j]]; };
    const auto hero_ov = [&](std::size_t r, std::size_t j) { return matrix.overlap[hs[r] * v + vs[j]]; };
    // The villain's rows hold the villain's share: overlap less the hero's.
    const auto villain_eq = [&](std::size_t r, std::size_t j) { return matrix.equity[hs[j] * v + vs[r]]; };
    const auto villain_ov = [&](std::size_t r, std::size_t j) { return matrix.overlap[hs[j] * v + vs[r]]; };

    // Overlap: prefix form while it is all 0 / 1 with few zeros.
    std::size_t zeros = 0;
    bool zero_one = true;
    for (std::size_t r = 0; r < hc; ++r)
        for (std::size_t j = 0; j < vc; ++j) {
            const float o = hero_ov(r, j);
            zero_one = zero_one && (o == 0.0f || o == 1.0f);
            zeros += o == 0.0f ? 1 : 0;
        }
    // Needs every overlap at 0 or 1 and at most a quarter of zeros. A 10 x 10 block with 25
    // impossible pairs qualifies; with 26 it does not. Both sides always take the same form.
    if (zero_one && zeros * 4 <= hc * vc) {
        plan.hero.overlap_prefix = make_overlap_prefix_matrix(hc, vc, plan.hero.rows_padded, hero_ov);
        plan.villain.overlap_prefix = make_overlap_prefix_matrix(vc, hc, plan.villain.rows_padded, villain_ov);
    } else {
        plan.hero.overlap = make_panel_matrix(hc, vc, hero_ov);
        plan.villain.overlap = make_panel_matrix(vc, hc, villain_ov);
    }

    // Equity: prefix form when the strengths explain every share.
    if (zero_one && zeros * 4 <= hc * vc && hero_strength.size() == matrix.hero_count &&
        villain_strength.size() == matrix.villain_count) {
        // Reached only when strengths cover every original combo; the default empty spans skip
        // this and lead to the dense form.
        std::vector<std::uint32_t> hsr(hc);
        std::vector<std::uint32_t> vsr(vc);
        // Reindexes the strengths to compact rows.
        for (std::size_t r = 0; r < hc; ++r) hsr[r] = hero_strength[hs[r]];
        for (std::size_t r = 0; r < vc; ++r) vsr[r] = villain_strength[vs[r]];
        plan.hero.equity_prefix = make_share_prefix_matrix(hsr, vsr, plan.hero.rows_padded, hero_ov, hero_eq);
        // The villain's products are taken with the hero's share, which is the
        // villain's loss indicator: 1 where the hero is stronger. In strength
        // terms that is "1 above, 0.5 at, 0 below", the mirror of a share;
        // negating the strengths turns it into one.
        std::vector<std::uint32_t> hneg(hc);
        std::vector<std::uint32_t> vneg(vc);
        // Bitwise not reverses unsigned order, so the largest strength becomes the smallest.
        for (std::size_t r = 0; r < hc; ++r) hneg[r] = ~hsr[r];
        for (std::size_t r = 0; r < vc; ++r) vneg[r] = ~vsr[r];
        plan.villain.equity_prefix =
            make_share_prefix_matrix(vneg, hneg, plan.villain.rows_padded, villain_ov, villain_eq);
    }
    // If either side lacks an equity prefix, whether never attempted or not built, both go dense
    // so the two sides agree.
    if (!plan.hero.equity_prefix || !plan.villain.equity_prefix) {
        plan.hero.equity_prefix.reset();
        plan.villain.equity_prefix.reset();
        plan.hero.equity = make_panel_matrix(hc, vc, hero_eq);
        plan.villain.equity = make_panel_matrix(vc, hc, villain_eq);
    }
}

// The step's plan (storage given) or the action-EV walk's (no storage: every
// combo takes part, every visit gets the acting player's overlap product, and
// merged nodes of any kind are fine since the strategies are fixed).
RiverStepPlan build_plan(const GameTree& tree, const EquityMatrix& matrix, const RiverCfrStorage* storage,
                         std::span<const std::uint32_t> hero_strength,
                         std::span<const std::uint32_t> villain_strength) {
    // Without storage the plan is for evaluation: every combo is kept, merges go unchecked and no
    // regret slots are read.
    const bool evaluation = storage == nullptr;
    RiverStepPlan plan;
    // A rejected tree yields an empty plan with usable false.
    if (tree.root >= tree.nodes.size() || (!evaluation && !merges_supported(tree))) return plan;
    plan.usable = true;
    plan.hero = make_side(matrix.hero_weights, evaluation);
    plan.villain = make_side(matrix.villain_weights, evaluation);
    const std::size_t hc = plan.hero.combos.size();
    const std::size_t vc = plan.villain.combos.size();

    // Parent counts decide which visits are merged.
    std::vector<std::uint32_t> parents(tree.nodes.size(), 0);
    for (const TreeNode& n : tree.nodes)
        if (const auto* d = std::get_if<Decision>(&n))
            for (const Edge& e : d->edges) ++parents[e.child];

    // Visits in pre-order, first edge first; a visit's edge to a decision
    // child is linked when the child's visit is made.
    struct Pending {
        std::uint64_t node;
        std::uint32_t parent_edge;  // index into plan.edges, or kNoJob for the root
    };
    // Depth-first with an explicit stack, starting at the root with no parent edge.
    std::vector<Pending> stack{{tree.root, kNoJob}};
    std::vector<std::uint32_t> merged_group(tree.nodes.size(), kNoJob);
    std::uint64_t hero_sigma = 0;
    std::uint64_t villain_sigma = 0;
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const auto* d = std::get_if<Decision>(&tree.nodes[p.node]);
        // Terminal children are pushed too but make no visit; their data already sit in the
        // parent's StepEdge.
        if (d == nullptr) continue;
        const auto dn = static_cast<std::uint32_t>(plan.nodes.size());
        // The parent's edge exists before this visit, so its child index is patched now. A node
        // reached on two paths gets one visit per path.
        if (p.parent_edge != kNoJob) plan.edges[p.parent_edge].child = dn;
        StepNode node;
        node.node = p.node;
        node.hero = d->to_act == Player::Hero;
        // With more than one incoming edge, every visit of this node joins one merged group.
        node.merged = parents[p.node] > 1;
        if (storage != nullptr) node.slot = storage->slots[p.node];
        node.first_edge = static_cast<std::uint32_t>(plan.edges.size());
        node.n_edges = static_cast<std::uint32_t>(d->edges.size());
        for (const Edge& edge : d->edges) {
            StepEdge e;
            const TreeNode& child = tree.nodes[edge.child];
            if (const auto* sd = std::get_if<Showdown>(&child)) {
                e.kind = StepEdge::ShowdownChild;
                e.pot = sd->pot;
                e.hero_invested = sd->hero_invested;
                e.villain_invested = sd->villain_invested;
            } else if (const auto* fw = std::get_if<FoldWin>(&child)) {
                e.kind = StepEdge::FoldChild;
                const bool hero_wins = fw->winner == Player::Hero;
                e.hero_payoff = hero_wins ? fw->pot - fw->hero_invested : -fw->hero_invested;
                e.villain_payoff = hero_wins ? -fw->villain_invested : fw->pot - fw->villain_invested;
            } else if (std::holds_alternative<Decision>(child)) {
                e.kind = StepEdge::DecisionChild;
            }
            plan.edges.push_back(e);
        }
        std::uint64_t& sig = node.hero ? hero_sigma : villain_sigma;
        node.sigma_offset = sig;
        // Strategy buffers are per player and edge-major by compact combo. A hero node with 3
        // edges and 100 hero combos takes 300 entries, and the next hero node starts 300 later.
        sig += d->edges.size() * (node.hero ? hc : vc);
        if (node.merged) {
            // merged_group maps a tree node to its group, which is created on the first visit.
            if (merged_group[p.node] == kNoJob) {
                merged_group[p.node] = static_cast<std::uint32_t>(plan.merged_visits.size());
                plan.merged_visits.emplace_back();
            }
            plan.merged_visits[merged_group[p.node]].push_back(dn);
        }
        plan.nodes.push_back(node);
        // Children are pushed in reverse so the first edge pops first, keeping pre-order.
        for (std::size_t k = d->edges.size(); k-- > 0;)
            stack.push_back({d->edges[k].child, node.first_edge + static_cast<std::uint32_t>(k)});
    }

    // Products: those of the other player at merged visits come last, in a
    // second pass that starts on a job-block boundary.
    const auto jobs = [&](bool second) {
        // Hands out job numbers per side and kind in visit order. Acting-side products are all
        // first-pass: e for a showdown child, and o for any terminal child or for every visit in
        // evaluation. The other side's products go in the pass matching the visit's merged flag.
        for (StepNode& node : plan.nodes) {
            bool showdown = false;
            bool terminal = false;
            for (std::uint32_t a = 0; a < node.n_edges; ++a) {
                const StepEdge::Kind kind = plan.edges[node.first_edge + a].kind;
                showdown = showdown || kind == StepEdge::ShowdownChild;
                terminal = terminal || kind == StepEdge::ShowdownChild || kind == StepEdge::FoldChild;
            }
            StepSide& act = node.hero ? plan.hero : plan.villain;
            StepSide& oth = node.hero ? plan.villain : plan.hero;
            if (!second) {
                if (showdown) node.act_e = act.jobs_e++;
                if (terminal || evaluation) node.act_o = act.jobs_o++;
            }
            // The first call serves non-merged visits and the second serves merged ones.
            if (second == node.merged) {
                if (showdown) node.other_e = oth.jobs_e++;
                if (terminal) node.other_o = oth.jobs_o++;
            }
        }
    };
    jobs(false);
    // first_* records the first-pass counts, and second-pass numbering starts on a block boundary.
    // With 5 first-pass jobs and a block of 4, second-pass jobs would start at 8 and numbers 5 to
    // 7 stay unused.
    for (StepSide* side : {&plan.hero, &plan.villain}) {
        const auto round_up = [](std::uint32_t j) {
            return static_cast<std::uint32_t>((j + kJobBlock - 1) / kJobBlock * kJobBlock);
        };
        side->first_e = side->jobs_e;
        side->first_o = side->jobs_o;
        side->jobs_e = side->second_e = round_up(side->jobs_e);
        side->jobs_o = side->second_o = round_up(side->jobs_o);
    }
    jobs(true);

    build_matrices(plan, matrix, hero_strength, villain_strength);

    const std::size_t decisions = plan.nodes.size();
    for (StepSide* side : {&plan.hero, &plan.villain}) {
        const std::size_t own = side->combos.size();
        const std::size_t depth = side == &plan.hero ? vc : hc;
        // Inputs are packed over the opponent's combos (depth); outputs get one padded row block
        // per job.
        side->input_e.assign(packed_input_size(side->jobs_e, depth), 0.0);
        side->input_o.assign(packed_input_size(side->jobs_o, depth), 0.0);
        side->output_e.assign(side->jobs_e * side->rows_padded, 0.0);
        side->output_o.assign(side->jobs_o * side->rows_padded, 0.0);
        side->reach.assign(decisions * own, 0.0);
        side->values.assign(decisions * own, 0.0);
        side->sigma.assign(side == &plan.hero ? hero_sigma : villain_sigma, 0.0);
    }
    return plan;
}

}  // namespace

RiverStepPlan build_river_step_plan(const GameTree& tree, const EquityMatrix& matrix,
                                    const RiverCfrStorage& storage,
                                    std::span<const std::uint32_t> hero_strength,
                                    std::span<const std::uint32_t> villain_strength) {
    return build_plan(tree, matrix, &storage, hero_strength, villain_strength);
}

RiverStepPlan build_river_ev_plan(const GameTree& tree, const EquityMatrix& matrix,
                                  std::span<const std::uint32_t> hero_strength,
                                  std::span<const std::uint32_t> villain_strength) {
    return build_plan(tree, matrix, nullptr, hero_strength, villain_strength);
}

namespace {

// One product of a pass: the prefix matrix if present, else the dense panels, applied to jobs
// packed inputs, with outputs at row stride rows_padded.
struct ProductCall {
    const std::optional<PrefixMatrix>* prefix;
    const PanelMatrix* dense;
    const double* input;
    std::size_t jobs;
    double* output;
    PrefixWorkspace* work;
};

}  // namespace

// Serves one pass of products for each side's equity and overlap matrix. It covers jobs [0,
// first_*) when second is false and [second_*, jobs_*) when true.
void run_step_products(RiverStepPlan& plan, bool second) {
    std::vector<ProductCall> calls;
    const std::size_t hc = plan.hero.combos.size();
    const std::size_t vc = plan.villain.combos.size();
    for (StepSide* side : {&plan.hero, &plan.villain}) {
        const std::size_t depth = side == &plan.hero ? vc : hc;
        const auto add = [&](const std::optional<PrefixMatrix>& prefix, const PanelMatrix& dense,
                             const std::vector<double>& input, std::uint32_t first, std::uint32_t last,
                             std::vector<double>& output, PrefixWorkspace& work) {
            // An empty job range or a side with no combos adds no call.
            if (last <= first || side->combos.empty()) return;
            calls.push_back({&prefix, &dense, input.data() + static_cast<std::size_t>(first) * depth,
                             last - first, output.data() + static_cast<std::size_t>(first) * side->rows_padded,
                             &work});
        };
        // Each pass and matrix kind has its own workspace, so the calls of one pass never share
        // one.
        add(side->equity_prefix, side->equity, side->input_e, second ? side->second_e : 0,
            second ? side->jobs_e : side->first_e, side->output_e, side->work[second][0]);
        add(side->overlap_prefix, side->overlap, side->input_o, second ? side->second_o : 0,
            second ? side->jobs_o : side->first_o, side->output_o, side->work[second][1]);
    }
    struct Task {
        std::size_t call;
        std::size_t index;
    };
    constexpr std::size_t kRows = 64;
    std::vector<Task> prepare;
    std::vector<Task> rows;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const ProductCall& call = calls[c];
        // Dense products run here, one after another, before any prefix task.
        if (!call.prefix->has_value()) {
            panel_gemm(*call.dense, call.input, call.jobs, call.output);
            continue;
        }
        const PrefixMatrix& m = **call.prefix;
        // prefix_reserve gives the number of prepare tasks this call needs.
        const std::size_t blocks = prefix_reserve(m, call.jobs, *call.work);
        for (std::size_t b = 0; b < blocks; ++b) prepare.push_back({c, b});
        for (std::size_t r = 0; r < m.rows; r += kRows) rows.push_back({c, r});
    }
    // All prepare tasks finish before any row task starts, because row tasks read the prepared
    // workspaces.
    parallel_for(0, prepare.size(), [&](std::size_t k) {
        const ProductCall& call = calls[prepare[k].call];
        prefix_prepare(**call.prefix, call.input, prepare[k].index, *call.work);
    });
    parallel_for(0, rows.size(), [&](std::size_t k) {
        const ProductCall& call = calls[rows[k].call];
        const PrefixMatrix& m = **call.prefix;
        const std::size_t lo = rows[k].index;
        // Rows go in tiles of 64, with the last tile clipped to m.rows.
        prefix_rows(m, *call.work, lo, std::min(m.rows, lo + kRows), call.output);
    });
}

void river_batched_iteration(RiverStepPlan& plan, RiverCfrStorage& storage, std::uint64_t t,
                             std::uint64_t d) {
    // If the plan is unusable or the root is not a decision, the tables stay unchanged.
    if (!plan.usable || plan.nodes.empty()) return;
    const IterationContext ctx{&plan, &storage, t, d};
    const auto both = [&](auto&& pass) { step_for_chunks(plan, pass); };
    // Order matters. The forward pass writes all reach and first-pass inputs, and the first
    // products need them. resolve_merged needs first-pass outputs and writes second-pass inputs.
    // The backward pass needs every output.
    both([&](bool hero, std::size_t lo, std::size_t hi) { forward_pass(ctx, hero, lo, hi); });
    run_step_products(plan, false);
    if (!plan.merged_visits.empty()) {
        both([&](bool hero, std::size_t lo, std::size_t hi) { resolve_merged(ctx, hero, lo, hi); });
        run_step_products(plan, true);
    }
    both([&](bool hero, std::size_t lo, std::size_t hi) {
        // Each worker thread keeps one scratch buffer across iterations.
        thread_local std::vector<double> w;
        backward_pass(ctx, hero, lo, hi, w);
    });
}

}  // namespace tevlo
