/*
 * Adds a context's values into the parent's vector from its class representative's values:
 * representative entry k goes to the parent unit of the image of k, scaled by the card's weight.
 */
#include "flop/engine/chance_node.h"

namespace tevlo {

void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image, std::span<const double> child,
                   double weight, std::span<double> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + image[off + k]]] += weight * child[k];
}

void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image, std::span<const float> child,
                   double weight, std::span<float> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    // Narrowed once, so the loop multiplies in float as the float scatter_values does.
    const float w = static_cast<float>(weight);
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + image[off + k]]] += w * child[k];
}

}  // namespace tevlo
