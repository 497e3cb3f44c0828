// The discounted walk's hot loops, in single precision, eight entries at a
// time (AVX2): combining the children's values at a decision node, the
// discounted regret and average updates, and regret matching from compact
// rows. Each is a pure function of its arguments; sums run in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevlo {

// out[c] = sum_a strategy[a*n+c] * values[a*n+c], actions in order.
void weighted_values(const float* strategy, const float* values, float* out, std::size_t n, std::size_t actions);

// out[c] = sum_a values[a*n+c], actions in order.
void summed_values(const float* values, float* out, std::size_t n, std::size_t actions);

// out[c] = strategy[c] * x[c].
void scaled(float* out, const float* strategy, const float* x, std::size_t n);

// Whether some x[c] is above 0.
bool any_positive(const float* x, std::size_t n);

// out[c] += x[c].
void add_to(float* out, const float* x, std::size_t n);

// out[c] += strategy[c] * x[c].
void add_weighted(float* out, const float* strategy, const float* x, std::size_t n);

// One action's regrets where weight[c] > 0: each scaled by `positive` when
// above 0, else by `negative`, then moved by weight[c] * (child[c] - node[c]).
void discount_regrets(float* regret, const float* weight, const float* child, const float* node, std::size_t n,
                      float positive, float negative);

// The average's rows: sums[a*stride+c] = sums[a*stride+c] * past +
// max(reach[c], 1e-6) * strategy[a*n+c].
void average_into(float* sums, std::size_t stride, const float* strategy, const float* reach, float past,
                  std::size_t n, std::size_t actions);

// Regret matching from compact rows (half floats; one scale for all of them,
// which the shares leave out): positive regrets over their sum, else uniform.
void regret_matching_compact(const std::uint16_t* regrets, std::size_t stride, float* strategy, std::size_t n,
                             std::size_t actions);

// A compact block (rows of `stride` entries, the first n of each in use) to
// and from single precision: values = half(stored) * scale, and back with the
// block's new scale (a power of two, from its largest magnitude; 0 when all
// are 0), which is returned. Each entry keeps its own exponent, so a value
// far below the block's largest keeps its precision. Encoding rounds each
// value to the half below or above it at random, up exactly with the chance
// of its fraction of the step between them (for every value down to 2^-47 of
// the block's largest; below, short by under 2^-32): an increment smaller
// than a step is kept on the average instead of lost. The draws are a hash
// of `seed` and the entry, so the same inputs store the same halves and
// nearby seeds draw unrelated ones. A value a half holds exactly (an entry an
// update left alone, whatever the block's new scale, unless it falls below
// the halves' normal range) stores that half again.
void decode_block(const std::uint16_t* stored, std::size_t stride, float scale, float* out, std::size_t n,
                  std::size_t rows);
float encode_block(const float* values, std::size_t n, std::size_t rows, std::uint16_t* stored, std::size_t stride,
                   std::uint32_t seed);

}  // namespace tevlo
