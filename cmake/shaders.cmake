# GPU compute shaders: GLSL compiled to SPIR-V by glslangValidator at build
# time and embedded into tevlo_flop as a generated word table.

find_program(TEVLO_GLSLANG glslangValidator)
if(NOT TEVLO_GLSLANG)
  message(FATAL_ERROR "glslangValidator is needed to build the GPU shader (run scripts/install-deps.sh)")
endif()

set(TEVLO_SHADER_SRC ${PROJECT_SOURCE_DIR}/src/flop/gpu/shaders/dual_dot.comp)
set(TEVLO_SHADER_SPV ${CMAKE_BINARY_DIR}/generated/flop/dual_dot.spv)
set(TEVLO_SHADER_CPP ${CMAKE_BINARY_DIR}/generated/flop/dual_dot_spirv.cpp)

add_custom_command(
  OUTPUT ${TEVLO_SHADER_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/flop
  COMMAND ${TEVLO_GLSLANG} -V --target-env vulkan1.0 -o ${TEVLO_SHADER_SPV} ${TEVLO_SHADER_SRC}
  COMMAND ${CMAKE_COMMAND} -DSPV=${TEVLO_SHADER_SPV} -DOUT=${TEVLO_SHADER_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_spirv.cmake
  DEPENDS ${TEVLO_SHADER_SRC} ${PROJECT_SOURCE_DIR}/cmake/embed_spirv.cmake
  COMMENT "Compiling the dual-dot compute shader to SPIR-V"
  VERBATIM)

target_sources(tevlo_flop PRIVATE ${TEVLO_SHADER_CPP})
