/*
 * Computes per-combo action EVs over the visits of an EV plan built from the tree and the equity
 * matrix. river_action_evs first lays out the visit, edge and value index arrays. It then runs
 * forward for reach and product inputs, the showdown products, each visit's total opponent reach,
 * and backward for values and EVs. forward and backward touch only combos lo to hi of one side, so
 * chunks are independent. The products between them need every chunk's inputs.
 */
#include "river/river_action_ev.h"

#include <limits>

#include "common/worker_pool.h"
#include "river/river_batched_parts.h"
#include "river/river_strategy_view.h"

namespace tevlo {
namespace {

// Below this share of the opponent's reach at a visit, what a combo can meet
// is not told apart from the rounding of the prefix-sum products: no EV.
constexpr double kNoReach = 1e-9;

// Top-down: reach of every visit and the inputs of all products, both passes'.
void forward(RiverStepPlan& plan, const RiverStrategyView& view, bool own_hero, std::size_t lo,
             std::size_t hi) {
    StepSide& own = own_hero ? plan.hero : plan.villain;
    const std::size_t cnt = own.combos.size();
    // Row 0 of reach belongs to the root visit and starts from the range weights; the row of visit
    // dn starts at dn * cnt.
    for (std::size_t c = lo; c < hi; ++c) own.reach[c] = own.weights[c];
    // Visits run in increasing pre-order index, so each parent's reach is set before its
    // children's rows are read.
    for (std::size_t dn = 0; dn < plan.nodes.size(); ++dn) {
        const StepNode& node = plan.nodes[dn];
        if (node.hero != own_hero) {
            step_pass_reach(plan, dn, own_hero, lo, hi);
            continue;
        }
        const std::size_t n = node.n_edges;
        const double* reach = own.reach.data() + dn * cnt;
        const StepEdge* edges = plan.edges.data() + node.first_edge;
        const double* avg = view.ev_strategy.data() + view.block[node.node];
        double* sigma = own.sigma.data() + node.sigma_offset;
        for (std::size_t c = lo; c < hi; ++c)
            for (std::size_t a = 0; a < n; ++a) sigma[a * cnt + c] = avg[own.combos[c] * n + a];
        for (std::size_t a = 0; a < n; ++a) {
            if (edges[a].kind != StepEdge::DecisionChild) continue;
            double* child = own.reach.data() + edges[a].child * cnt;
            for (std::size_t c = lo; c < hi; ++c) child[c] = reach[c] * sigma[a * cnt + c];
        }
        step_other_inputs(plan, node, own_hero, reach, sigma, lo, hi);
    }
}

// Bottom-up: values of every visit, and at the own visits each edge's value
// over the opponent reach the combo meets there.
void backward(RiverStepPlan& plan, bool own_hero, std::size_t lo, std::size_t hi,
              std::span<const double> opponent_reach, RiverActionEvs& out) {
    StepSide& own = own_hero ? plan.hero : plan.villain;
    const std::size_t cnt = own.combos.size();
    const std::size_t stride = own.rows_padded;
    // Reverse visit order makes every decision child's value ready before its parent sums over
    // edges.
    for (std::size_t dn = plan.nodes.size(); dn-- > 0;) {
        const StepNode& node = plan.nodes[dn];
        if (node.hero != own_hero) {
            step_collect_values(plan, dn, own_hero, lo, hi);
            continue;
        }
        const std::size_t n = node.n_edges;
        const StepEdge* edges = plan.edges.data() + node.first_edge;
        const double* sigma = own.sigma.data() + node.sigma_offset;
        // ao is the overlap product, the opponent reach each combo can meet at the visit, and
        // serves as the EV's divisor.
        const double* ae = node.act_e != kNoJob ? own.output_e.data() + node.act_e * stride : nullptr;
        const double* ao = own.output_o.data() + node.act_o * stride;
        double* value = own.values.data() + dn * cnt;
        double* ev = out.ev.data() + out.first_value[dn];
        const double floor = kNoReach * opponent_reach[dn];
        for (std::size_t c = lo; c < hi; ++c) {
            const double meets = ao[c];
            // With 2.0 total opponent reach the floor is 2e-9, so a combo meeting 1e-10 gets NaN
            // on every edge rather than a quotient dominated by rounding.
            const bool exists = meets > floor && meets > 0.0;
            double v = 0.0;
            for (std::size_t a = 0; a < n; ++a) {
                const StepEdge& e = edges[a];
                const double w = e.kind == StepEdge::DecisionChild ? own.values[e.child * cnt + c]
                                                                   : step_terminal_value(e, own_hero, ae, ao, c);
                v += sigma[a * cnt + c] * w;
                // Adding 0.0 turns a negative-zero quotient into positive zero.
                ev[c * n + a] = exists ? w / meets + 0.0 : std::numeric_limits<double>::quiet_NaN();
            }
            value[c] = v;
        }
    }
}

}  // namespace

RiverActionEvs river_action_evs(const GameTree& tree, const PairTable& table,
                                std::span<const double> hero_weights,
                                std::span<const double> villain_weights,
                                const AverageStrategyMap& hero, const AverageStrategyMap& villain,
                                std::span<const std::uint32_t> hero_strength,
                                std::span<const std::uint32_t> villain_strength) {
    RiverActionEvs out;
    const std::size_t h = hero_weights.size();
    const std::size_t v = villain_weights.size();
    const EquityMatrix matrix =
        assemble_equity_matrix(h, v, table.equity, table.blocked, hero_weights, villain_weights);
    RiverStepPlan plan = build_river_ev_plan(tree, matrix, hero_strength, villain_strength);
    // An unusable or empty plan leaves every array empty, which child_visit and combo_action_evs
    // report as no visit.
    if (!plan.usable || plan.nodes.empty()) return out;

    const std::size_t visits = plan.nodes.size();
    out.node.reserve(visits);
    out.first_edge.reserve(visits + 1);
    out.first_value.reserve(visits + 1);
    out.first_edge.push_back(0);
    out.first_value.push_back(0);
    for (const StepNode& node : plan.nodes) {
        out.node.push_back(node.node);
        for (std::uint32_t a = 0; a < node.n_edges; ++a) {
            const StepEdge& e = plan.edges[node.first_edge + a];
            out.child.push_back(e.kind == StepEdge::DecisionChild ? e.child : RiverActionEvs::kNone);
        }
        out.first_edge.push_back(out.child.size());
        // Each visit holds one value per edge for each combo of its actor, so 3 edges acted by the
        // hero with h = 100 take 300 entries.
        out.first_value.push_back(out.first_value.back() + node.n_edges * (node.hero ? h : v));
    }
    out.ev.assign(out.first_value.back(), 0.0);

    const RiverStrategyView view = build_river_strategy_view(tree, h, v, hero, villain);
    step_for_chunks(plan, [&](bool own_hero, std::size_t lo, std::size_t hi) {
        forward(plan, view, own_hero, lo, hi);
    });
    // The first-pass products take forward's inputs, and the merged visits' second pass follows.
    // backward reads both outputs.
    run_step_products(plan, false);
    run_step_products(plan, true);
    // The opponent's whole reach at each visit, the scale of its products' rounding.
    std::vector<double> opponent_reach(visits, 0.0);
    // Sums the reach of the player not acting at each visit; backward scales the existence floor
    // by it.
    parallel_for(0, visits, [&](std::size_t dn) {
        const StepSide& opp = plan.nodes[dn].hero ? plan.villain : plan.hero;
        const std::size_t cnt = opp.combos.size();
        double sum = 0.0;
        for (std::size_t c = 0; c < cnt; ++c) sum += opp.reach[dn * cnt + c];
        opponent_reach[dn] = sum;
    });
    step_for_chunks(plan, [&](bool own_hero, std::size_t lo, std::size_t hi) {
        backward(plan, own_hero, lo, hi, opponent_reach, out);
    });
    return out;
}

std::uint64_t child_visit(const RiverActionEvs& evs, std::uint64_t visit, std::size_t edge) {
    if (visit >= evs.node.size()) return RiverActionEvs::kNone;
    const std::uint64_t first = evs.first_edge[visit];
    if (edge >= evs.first_edge[visit + 1] - first) return RiverActionEvs::kNone;
    return evs.child[first + edge];
}

std::span<const double> combo_action_evs(const RiverActionEvs& evs, std::uint64_t visit,
                                         std::uint64_t combo) {
    if (visit >= evs.node.size()) return {};
    const std::uint64_t n = evs.first_edge[visit + 1] - evs.first_edge[visit];
    const std::uint64_t first = evs.first_value[visit];
    // Dividing the visit's value count by its edge count recovers the actor's combo count. A visit
    // with no edges yields no EVs.
    const std::uint64_t count = n == 0 ? 0 : (evs.first_value[visit + 1] - first) / n;
    if (combo >= count) return {};
    return std::span<const double>(evs.ev).subspan(first + combo * n, n);
}

}  // namespace tevlo
