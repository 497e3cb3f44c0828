# The web page build and its embedding into the executable, and the page's own
# tests (Vitest) and the browser tests, registered with CTest.
#
# The page is built by `npm run build` into this build folder (not ui/dist), so
# several build folders never write the same files at once. Without
# ui/package.json, whatever ui/dist holds is packed (nothing: an empty table).

set(TEVLO_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TEVLO_PAGE_OUT ${CMAKE_BINARY_DIR}/ui-dist)
set(TEVLO_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)

find_program(TEVLO_NPM npm)
find_program(TEVLO_NODE node)

# Host tool that packs the built page into a C++ table (Brotli-compressed).
add_executable(tevlo_pack_files
  ${PROJECT_SOURCE_DIR}/src/platform/tools/pack_files.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/mime_types.cpp)
target_include_directories(tevlo_pack_files PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tevlo_pack_files PRIVATE PkgConfig::BROTLI)

# Re-globbed on every build, so a package.json that appears later reconfigures.
file(GLOB TEVLO_UI_PACKAGE CONFIGURE_DEPENDS ${TEVLO_UI_DIR}/package.json)

if(TEVLO_UI_PACKAGE)
  if(NOT TEVLO_NPM)
    message(FATAL_ERROR "npm is needed to build the page (run scripts/install-deps.sh)")
  endif()
  file(GLOB_RECURSE TEVLO_UI_INPUTS CONFIGURE_DEPENDS
    ${TEVLO_UI_DIR}/src/* ${TEVLO_UI_DIR}/public/*)
  file(GLOB TEVLO_UI_CONFIG CONFIGURE_DEPENDS
    ${TEVLO_UI_DIR}/index.html ${TEVLO_UI_DIR}/package.json ${TEVLO_UI_DIR}/package-lock.json
    ${TEVLO_UI_DIR}/vite.config.* ${TEVLO_UI_DIR}/tsconfig*.json)
  set(TEVLO_PAGE_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${TEVLO_PAGE_STAMP}
    COMMAND ${TEVLO_NPM} run build --silent -- --outDir ${TEVLO_PAGE_OUT} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${TEVLO_PAGE_STAMP}
    WORKING_DIRECTORY ${TEVLO_UI_DIR}
    DEPENDS ${TEVLO_UI_INPUTS} ${TEVLO_UI_CONFIG}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(TEVLO_PAGE_DIR ${TEVLO_PAGE_OUT})
  set(TEVLO_PAGE_DEPENDS ${TEVLO_PAGE_STAMP})
else()
  set(TEVLO_PAGE_DIR ${TEVLO_UI_DIR}/dist)
  file(GLOB_RECURSE TEVLO_PAGE_DEPENDS CONFIGURE_DEPENDS ${TEVLO_PAGE_DIR}/*)
endif()

add_custom_command(
  OUTPUT ${TEVLO_EMBEDDED_CPP}
  COMMAND tevlo_pack_files ${TEVLO_PAGE_DIR} ${TEVLO_EMBEDDED_CPP}
  DEPENDS tevlo_pack_files ${TEVLO_PAGE_DEPENDS}
  COMMENT "Packing the page into embedded_files.cpp"
  VERBATIM)
target_sources(tevlo_platform PRIVATE ${TEVLO_EMBEDDED_CPP})

# --- tests beyond GoogleTest ------------------------------------------------

# Vitest runs two workers, whatever the machine has, and CTest counts them
# against its -j slots, so the page's tests share the machine with the C++ and
# browser tests instead of crowding them (and themselves) out.
if(TEVLO_UI_PACKAGE)
  add_test(NAME ui_vitest COMMAND ${TEVLO_NPM} test --silent -- --run --maxWorkers=2 WORKING_DIRECTORY ${TEVLO_UI_DIR})
  set_tests_properties(ui_vitest PROPERTIES LABELS ui ENVIRONMENT "CI=true" TIMEOUT 900 PROCESSORS 2)
endif()

# Browser tests: each tests/e2e/*.test.mjs drives Debian's Chromium against
# `tevlo_solver serve`. They share one lock so two browsers never compete.
if(TEVLO_NODE)
  file(GLOB TEVLO_E2E_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/*.test.mjs)
  foreach(t ${TEVLO_E2E_TESTS})
    get_filename_component(stem ${t} NAME_WE)
    add_test(NAME e2e_${stem} COMMAND ${TEVLO_NODE} --test ${t} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(e2e_${stem} PROPERTIES
      LABELS e2e RESOURCE_LOCK browser TIMEOUT 300
      ENVIRONMENT "TEVLO_SOLVER=$<TARGET_FILE:tevlo_solver>")
  endforeach()
endif()

# The desktop window under a virtual display: the page renders and a command
# makes the round trip through the window's message handler.
add_test(NAME window_smoke
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/window-smoke.sh $<TARGET_FILE:tevlo_solver>)
set_tests_properties(window_smoke PROPERTIES LABELS e2e RESOURCE_LOCK browser TIMEOUT 300)
