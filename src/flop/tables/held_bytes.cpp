/*
 * Counts the heap bytes that the parts of a solve hold, as each vector's capacity times its
 * element size, so room that is reserved but not yet filled counts too. A Tally keeps the running
 * sum. The helpers below each walk one record type and feed every list in it to the Tally. Each
 * public overload starts a fresh Tally, walks its part, including the lists nested inside nodes
 * and per-level records, and returns the sum.
 */
#include "flop/tables/held_bytes.h"

#include <limits>
#include <variant>

namespace tevlo {
namespace {

// Sums that cannot wrap: a figure past the top reads as the top.
struct Tally {
    std::uint64_t bytes = 0;

    void add(std::uint64_t b) {
        // Compares b against the room left before adding, so the sum stops at the maximum instead
        // of wrapping: with bytes at max minus 10, adding 20 gives max, not 9.
        bytes = b > std::numeric_limits<std::uint64_t>::max() - bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                       : bytes + b;
    }
    template <class T, class A>
    void list(const std::vector<T, A>& v) {
        // Capacity rather than size, so a list that was cleared but not shrunk still counts its
        // whole allocation.
        add(static_cast<std::uint64_t>(v.capacity()) * sizeof(T));
    }
    template <class T, class A, std::size_t N>
    void lists(const std::array<std::vector<T, A>, N>& a) {
        for (const auto& v : a) list(v);
    }
};

void add_live(Tally& t, const LevelLive& l) {
    t.list(l.start);
    t.list(l.parent);
    t.list(l.combo);
    t.list(l.strength);
    t.list(l.order);
    t.list(l.cards);
    t.list(l.pair);
    t.list(l.same);
}

void add_combos(Tally& t, const PlayerCombos& c) {
    t.list(c.cards);
    t.list(c.pair_id);
    t.list(c.weight);
}

// Compact storage's entries and block scales.
void add_compact(Tally& t, const PlayerTables& p) {
    t.lists(p.regret16);
    t.lists(p.sum16);
    t.lists(p.regret_scale);
    t.lists(p.sum_scale);
}

void add_player(Tally& t, const PlayerTables& p) {
    t.lists(p.regret);
    t.lists(p.sum);
    t.lists(p.sum_narrow);
    add_compact(t, p);
}

void add_layout(Tally& t, const TableLayout& l) {
    t.lists(l.rep);
    t.lists(l.hero_start);
    t.lists(l.villain_start);
    t.lists(l.hero_entry);
    t.lists(l.villain_entry);
}

}  // namespace

std::uint64_t held_bytes(const ShapeTree& shapes) {
    Tally t;
    t.list(shapes.tree.nodes);
    // Decision and Chance nodes own lists beyond their slot in the node vector, so those are added
    // here; other node kinds add nothing more.
    for (const TreeNode& n : shapes.tree.nodes) {
        if (const auto* d = std::get_if<Decision>(&n)) t.list(d->edges);
        else if (const auto* c = std::get_if<Chance>(&n)) t.list(c->children);
    }
    t.list(shapes.level);
    t.list(shapes.first_ends);
    t.list(shapes.actions_before);
    return t.bytes;
}

std::uint64_t held_bytes(const DealContexts& deals) {
    Tally t;
    t.list(deals.board);
    t.list(deals.first_cards);
    t.list(deals.second_cards);
    // The line above counts only the outer slots; each inner card list's allocation is added here.
    for (const auto& cards : deals.second_cards) t.list(cards);
    add_combos(t, deals.hero);
    add_combos(t, deals.villain);
    for (const LevelLive& l : deals.hero_live) add_live(t, l);
    for (const LevelLive& l : deals.villain_live) add_live(t, l);
    for (const DealWeights& w : deals.deal) {
        t.list(w.hero_class);
        t.list(w.villain_class);
    }
    t.list(deals.sweep_start);
    t.list(deals.sweep);
    add_layout(t, deals.layout);
    return t.bytes;
}

std::uint64_t held_bytes(const UnitSpace& units) {
    Tally t;
    t.list(units.hero_weight);
    t.list(units.villain_weight);
    t.list(units.hero_root);
    t.list(units.villain_root);
    t.list(units.hero_share);
    t.list(units.villain_share);
    t.lists(units.class_rep);
    t.lists(units.class_size);
    // One loop over the addresses of both players' owned lists walks the two in turn.
    for (const auto* owned : {&units.hero_owned, &units.villain_owned}) {
        for (const UnitSpace::Owned& o : *owned) {
            t.list(o.start);
            t.list(o.parent);
            t.list(o.id);
            t.list(o.unit_of_combo);
        }
    }
    return t.bytes;
}

std::uint64_t held_bytes(const CfrTables& tables) {
    Tally t;
    add_player(t, tables.hero);
    add_player(t, tables.villain);
    return t.bytes;
}

std::uint64_t held_bytes(const std::vector<std::vector<std::string>>& texts) {
    Tally t;
    t.list(texts);
    // The line above counts the outer vector's slots; each inner list's figure goes through the
    // saturating add.
    for (const auto& v : texts) t.add(held_bytes(v));
    return t.bytes;
}

}  // namespace tevlo
