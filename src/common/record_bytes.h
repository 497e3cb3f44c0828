// The memory result records hold (their lists' capacity, the records that
// own them included): what letting them go gives back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace tevlo {

std::uint64_t held_bytes(const std::vector<TurnPathBundle>& bundles);
std::uint64_t held_bytes(const std::vector<RiverBundle>& bundles);
std::uint64_t held_bytes(const std::vector<std::string>& texts);

}  // namespace tevlo
