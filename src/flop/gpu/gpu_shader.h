// The dual-dot compute shader as SPIR-V words, compiled from
// shaders/dual_dot.comp at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevlo {

extern const std::uint32_t kDualDotSpirv[];
extern const std::size_t kDualDotSpirvWords;

}  // namespace tevlo
