#include "flop/solve/result_memory.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/records.h"

namespace tevlo {
namespace {

const Decision* decision_at(const ShapeTree& s, std::uint64_t n) { return std::get_if<Decision>(&s.tree.nodes[n]); }

// The action keys a node's rows carry: one per edge of a decision, none
// elsewhere (no rows then).
double keys_at(const ShapeTree& s, std::uint64_t n) {
    const Decision* d = decision_at(s, n);
    return d == nullptr ? 0.0 : static_cast<double>(d->edges.size());
}

// A list of `combos` rows of `keys` actions each.
double row_list(double combos, double keys) {
    if (keys <= 0 || combos <= 0) return 0.0;
    return allocated_bytes(combos * sizeof(ComboResult)) + combos * allocated_bytes(keys * sizeof(ActionResult));
}

struct Sides {
    double hero = 0, villain = 0;
    double of(Player p) const { return p == Player::Hero ? hero : villain; }
};

// A street's root rows (street_root_rows): the hero's at its root, the
// villain's after a check and the hero's facing each bet after it (the first
// of them twice), the villain's facing each bet at the root.
double street_root_rows(const ShapeTree& s, std::uint64_t root, Sides n) {
    const Decision* d = decision_at(s, root);
    if (d == nullptr) return 0.0;
    double b = row_list(n.hero, keys_at(s, root));
    for (const Edge& e : d->edges) {
        if (e.action.kind != ActionKind::Check) continue;
        b += row_list(n.villain, keys_at(s, e.child));
        if (const Decision* c = decision_at(s, e.child)) {
            bool first = true;
            for (const Edge& f : c->edges) {
                if (f.action.kind != ActionKind::Bet) continue;
                const double facing = row_list(n.hero, keys_at(s, f.child));
                b += first ? 2 * facing : facing;
                first = false;
            }
        }
        break;
    }
    for (const Edge& e : d->edges)
        if (e.action.kind == ActionKind::Bet) b += row_list(n.villain, keys_at(s, e.child));
    return b;
}

// One entry of a node list: its record (in a list that grows by doubling),
// its path keys, action keys, the actor's rows and both sides' weights.
double node_entry(const ShapeTree& s, std::uint64_t node, double depth, Sides n) {
    const Decision& d = *decision_at(s, node);
    const double na = static_cast<double>(d.edges.size());
    return 2.0 * sizeof(TurnNodeStrategy) + allocated_bytes(depth * sizeof(std::string)) +
           allocated_bytes(na * sizeof(std::string)) + row_list(n.of(d.to_act), na) +
           allocated_bytes(n.hero * sizeof(float)) + allocated_bytes(n.villain * sizeof(float));
}

// The node list from `start` down to the street's end (node_strategies):
// every decision at least `min_depth` actions below it, on every line, or a
// merged node at its first line only (`once`).
double node_list(const ShapeTree& s, std::uint64_t start, double min_depth, bool once, Sides n) {
    double b = 0;
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::pair<std::uint64_t, double>> stack{{start, 0.0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const Decision* d = decision_at(s, node);
        if (d == nullptr || (once && !seen.insert(node).second)) continue;
        if (depth >= min_depth) b += node_entry(s, node, depth, n);
        for (const Edge& e : d->edges) stack.emplace_back(e.child, depth + 1);
    }
    return b;
}

// The action EVs recorded at the decisions of the levels below `below`,
// from `node` on: per line (and per card dealt above it) a map entry keyed
// by its path, holding each action's EV for each of the actor's combos.
double recorded_evs(const ShapeTree& s, std::uint64_t node, double path, std::uint8_t below, Sides n) {
    if (s.level[node] >= below) return 0.0;
    if (const Decision* d = decision_at(s, node)) {
        const double na = static_cast<double>(d->edges.size());
        double b = 96.0 + allocated_bytes((path + 1) * sizeof(std::uint32_t)) +
                   allocated_bytes(na * n.of(d->to_act) * sizeof(double));
        for (const Edge& e : d->edges) b += recorded_evs(s, e.child, path + 1, below, n);
        return b;
    }
    if (const auto* c = std::get_if<Chance>(&s.tree.nodes[node]); c != nullptr && !c->children.empty())
        return static_cast<double>(c->children.size()) * recorded_evs(s, c->children.front(), path + 1, below, n);
    return 0.0;
}

// The first street's Chance nodes in the order the results visit them
// (depth first, in edge order), once per line that reaches them.
std::vector<std::uint64_t> first_street_lines(const ShapeTree& s) {
    std::vector<std::uint64_t> lines, stack{s.tree.root};
    while (!stack.empty()) {
        const std::uint64_t node = stack.back();
        stack.pop_back();
        if (const Decision* d = decision_at(s, node)) {
            for (auto e = d->edges.rbegin(); e != d->edges.rend(); ++e) stack.push_back(e->child);
        } else if (std::holds_alternative<Chance>(s.tree.nodes[node]) && s.level[node] == 0) {
            lines.push_back(node);
        }
    }
    return lines;
}

}  // namespace

double allocated_bytes(double bytes) {
    if (bytes <= 0) return 0.0;
    if (bytes <= 64) return 8.0 * std::ceil(bytes / 8.0);
    if (bytes > 128.0 * 1024.0) return 65536.0 * std::ceil(bytes / 65536.0);
    const double step = std::exp2(std::floor(std::log2(bytes - 1))) / 4.0;
    return step * std::ceil(bytes / step);
}

double flop_result_bytes(const ShapeTree& s, double hero, double villain) {
    const Sides n{hero, villain};
    const std::uint64_t root = s.tree.root;
    double b = street_root_rows(s, root, n) + node_list(s, root, 2, false, n);
    b += recorded_evs(s, root, 0, 2, n);
    double first = -1;
    for (const std::uint64_t line : first_street_lines(s)) {
        const auto& c = std::get<Chance>(s.tree.nodes[line]);
        if (c.children.empty()) continue;
        const std::uint64_t turn = c.children.front();
        const double cards = static_cast<double>(c.children.size());
        const double bundles = allocated_bytes(cards * sizeof(RiverBundle)) +
                               cards * (street_root_rows(s, turn, n) + node_list(s, turn, 1, false, n));
        b += bundles;
        if (first < 0) first = bundles;
    }
    // The first line's bundles again, as the result's river bundles; and the
    // flop's and every turn card's equities.
    b += std::max(first, 0.0) + (1.0 + static_cast<double>(s.first_deal)) * (hero + villain) * sizeof(float);
    return b;
}

double flop_recorded_ev_bytes(const ShapeTree& s, double hero, double villain) {
    return recorded_evs(s, s.tree.root, 0, 2, Sides{hero, villain});
}

double turn_result_bytes(const ShapeTree& s, double hero, double villain) {
    const Sides n{hero, villain};
    const std::uint64_t root = s.tree.root;
    return street_root_rows(s, root, n) + node_list(s, root, 0, true, n) + recorded_evs(s, root, 0, 1, n);
}

}  // namespace tevlo
