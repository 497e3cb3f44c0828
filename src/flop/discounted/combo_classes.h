// Suit symmetry of a solve on combo units: when a permutation of the suits
// leaves the board and both weighted ranges unchanged, the deals it maps onto
// each other play alike, each combo taken to its image. A walk then visits
// one context of each class (its representative) and gives every other
// context of the class the representative's values, combo by image combo;
// the tables of those contexts are filled from the representatives' the same
// way before anything reads them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "flop/deal/bucketing.h"
#include "flop/tables/cfr_tables.h"
#include "flop/deal/deal_contexts.h"
#include "flop/tree/shape_tree.h"

namespace tevlo {

struct ComboClasses {
    bool active = false;
    // Per level (1 and 2), per context: its representative. A representative
    // turn card's river contexts have representatives among its own rivers.
    std::array<std::vector<std::uint32_t>, 3> rep;
    // Per level and side, parallel to the live lists: for an entry k of a
    // context that is not its own representative, the entry of this context
    // holding the image of the combo at entry k of the representative.
    std::array<std::vector<std::uint16_t>, 3> hero_image;
    std::array<std::vector<std::uint16_t>, 3> villain_image;

    const std::vector<std::uint16_t>& image(bool hero, std::uint8_t level) const {
        return hero ? hero_image[level] : villain_image[level];
    }
    bool walked(std::uint8_t level, std::uint64_t ctx) const { return !active || rep[level][ctx] == ctx; }
};

// The classes of the deals under the given suit permutations (identity
// first; with the identity alone, or a combo listed twice, none are active).
ComboClasses combo_classes(const DealContexts& deals, std::span<const SuitPerm> perms);

// Counts of contexts that are their own representatives, per level.
std::array<std::uint64_t, 3> representative_counts(const ComboClasses& c, const DealContexts& deals);


// The layout of tables that keep the rows of each class's representative
// only (empty when the classes are not active); set it on the deals before
// the tables are made.
TableLayout table_layout(const ComboClasses& c, const DealContexts& deals);

// Copies every representative's rows (regrets and strategy sums) into the
// other contexts of its class, each entry to its image's place; nothing for
// the levels whose tables keep the representatives' rows only.
void fill_symmetric_contexts(const ComboClasses& c, const ShapeTree& shapes, const DealContexts& deals,
                             CfrTables& tables);

}  // namespace tevlo
