# cmake -DSPV=<file.spv> -DOUT=<file.cpp> -P embed_spirv.cmake
# Writes the SPIR-V words of the dual-dot shader as a C++ table (the words are
# little-endian in the file, as on the machines we build for).
file(READ ${SPV} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR rem "${n} % 8")
if(n EQUAL 0 OR NOT rem EQUAL 0)
  message(FATAL_ERROR "${SPV} is not a SPIR-V word stream")
endif()
string(REGEX MATCHALL "........" bytes "${hex}")
set(words "")
set(count 0)
foreach(w ${bytes})
  string(SUBSTRING "${w}" 0 2 b0)
  string(SUBSTRING "${w}" 2 2 b1)
  string(SUBSTRING "${w}" 4 2 b2)
  string(SUBSTRING "${w}" 6 2 b3)
  string(APPEND words "0x${b3}${b2}${b1}${b0}u,")
  math(EXPR count "${count} + 1")
  math(EXPR col "${count} % 8")
  if(col EQUAL 0)
    string(APPEND words "\n")
  endif()
endforeach()
file(WRITE ${OUT} "// Generated from src/flop/gpu/shaders/dual_dot.comp; do not edit.
#include \"flop/gpu/gpu_shader.h\"

namespace tevlo {

const std::uint32_t kDualDotSpirv[] = {
${words}
};
const std::size_t kDualDotSpirvWords = sizeof(kDualDotSpirv) / sizeof(kDualDotSpirv[0]);

}  // namespace tevlo
")
