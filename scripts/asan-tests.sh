#!/usr/bin/env bash
# The C++ test suites under AddressSanitizer and UndefinedBehaviorSanitizer, in
# a build of their own (build-asan, without mimalloc, so the sanitizers see
# every allocation). LeakSanitizer reads scripts/lsan-suppressions.txt: the
# worker pool keeps a small block per thread on purpose. Any report fails the
# run; the reports go to build-asan/asan.* as well. Extra arguments go to
# ctest (for example -R FlopCommands).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD:-$here/build-asan}
jobs=${JOBS:-3}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVLO_MIMALLOC=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/asan.*
# allocator_may_return_null: the solves weigh memory and catch std::bad_alloc
# themselves, as they do on the program's own allocator (the tests that ask
# for more than there is leave a warning in the log, no report).
asan="allocator_may_return_null=1 log_path=$build/asan"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 log_path=$build/asan"
status=0
# The C++ suites only: the scripts run the program under address-space limits,
# which the sanitizers' shadow memory does not fit in. The river replies
# recorded from the program's own build are left out: the instrumented build
# orders and fuses the river solve's floating-point work otherwise, and its
# figures part from the recording after a few digits. The GPU tests run
# without the leak check: the Vulkan driver keeps blocks of its own for the
# life of the process and is unloaded before the check, which then cannot
# trace them past the driver to name it.
gpu='^Gpu'
(cd "$build" && ASAN_OPTIONS="$asan detect_leaks=1" ctest -L cpp -j "$jobs" --output-on-failure \
  -E "$gpu|^RiverCommands\.RepliesAreTheRecordedOnes\$" "$@") || status=1
(cd "$build" && ASAN_OPTIONS="$asan detect_leaks=0" ctest -L cpp -j "$jobs" --output-on-failure -R "$gpu" "$@") ||
  status=1
reports=$(grep -l -E 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error' "$build"/asan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "sanitizer reports in: $reports"
  status=1
fi
exit $status
