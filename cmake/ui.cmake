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
# browser tests instead of crowding them (and themselves) out. Its COST starts
# it first, while two processors are free: later, CTest would keep giving the
# one it frees to a test that needs one, and leave it to the end.
if(TEVLO_UI_PACKAGE)
  add_test(NAME ui_vitest COMMAND ${TEVLO_NPM} test --silent -- --run --maxWorkers=2 WORKING_DIRECTORY ${TEVLO_UI_DIR})
  set_tests_properties(ui_vitest PROPERTIES LABELS ui ENVIRONMENT "CI=true" TIMEOUT 900 PROCESSORS 2 COST 100)
endif()

# Browser tests: each tests/e2e/*.test.mjs drives Debian's Chromium against a
# `tevlo_solver serve` of its own, with its own port, home, saved situations
# and browser profile (tests/e2e/harness.mjs), so the suites run side by side,
# one processor each against CTest's -j: a suite's browser and server keep
# about one busy (a little more while a flop solve runs, less while it waits).
# COST (about a suite's seconds on four cores) starts the longest first on a
# fresh build folder, where CTest has no times of its own yet, so that none of
# them runs on alone at the end.
# Suites that pin their server to two processors (a two-core machine) are
# given blocks of their own among the processors CTest may use
# (TEVLO_E2E_PIN_BLOCK), so that on four or more they never share a pair.
# TIMEOUT leaves room for a slow, loaded machine: side by side, a suite takes
# up to twice its time alone.
set(TEVLO_E2E_COSTS
  loaded_over_solve=80 stopped=70 discounted_flop=45 solve_states=40 failed_load=40
  saved_walk=30 reset_two_pages=30 near_target=25 states=25 result_board=25 grid_fit=20 kept_work=20 streets=20 figures=15
  progress=12 next_solve=10)
set(TEVLO_E2E_PIN_BLOCKS loaded_over_solve=0 stopped=1 discounted_flop=2 near_target=3 reset_two_pages=4)
if(TEVLO_NODE)
  file(GLOB TEVLO_E2E_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/*.test.mjs)
  foreach(t ${TEVLO_E2E_TESTS})
    get_filename_component(stem ${t} NAME_WE)
    # Any browser suite takes longer than the C++ tests.
    set(cost 10)
    set(env "TEVLO_SOLVER=$<TARGET_FILE:tevlo_solver>")
    foreach(entry ${TEVLO_E2E_COSTS})
      if(entry MATCHES "^${stem}=(.*)$")
        set(cost ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(entry ${TEVLO_E2E_PIN_BLOCKS})
      if(entry MATCHES "^${stem}=(.*)$")
        list(APPEND env "TEVLO_E2E_PIN_BLOCK=${CMAKE_MATCH_1}")
      endif()
    endforeach()
    add_test(NAME e2e_${stem} COMMAND ${TEVLO_NODE} --test ${t} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(e2e_${stem} PROPERTIES
      LABELS e2e TIMEOUT 600 COST ${cost} ENVIRONMENT "${env}")
  endforeach()
endif()

# The desktop window under a virtual display (xvfb-run finds a free one): the
# page renders and a command makes the round trip through the window's
# message handler.
add_test(NAME window_smoke
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/window-smoke.sh $<TARGET_FILE:tevlo_solver>)
set_tests_properties(window_smoke PROPERTIES LABELS e2e TIMEOUT 300)
