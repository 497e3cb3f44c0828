// The memory the parts of a solved state hold: what a kept solve gives back
// when it goes, so that the next solve of its kind may count on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/record_bytes.h"
#include "flop/deal/deal_contexts.h"
#include "flop/deal/unit_space.h"
#include "flop/tables/cfr_tables.h"
#include "flop/tree/shape_tree.h"

namespace tevlo {

// Bytes of the lists each part holds (their capacity), the records that own
// them included; saturating.
std::uint64_t held_bytes(const ShapeTree& shapes);
std::uint64_t held_bytes(const DealContexts& deals);
std::uint64_t held_bytes(const UnitSpace& units);
std::uint64_t held_bytes(const CfrTables& tables);
std::uint64_t held_bytes(const std::vector<std::vector<std::string>>& texts);

}  // namespace tevlo
