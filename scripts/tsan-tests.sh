#!/usr/bin/env bash
# The job, lane, bridge, discounted-method, kept-result, bundle-store and
# out-of-memory tests under ThreadSanitizer (the last three send the release
# event from the job thread and write exports on threads of their own), in a
# build of their own (build-tsan, without mimalloc), linked against a oneTBB
# built with ThreadSanitizer as well (scripts/tsan-onetbb.sh, from Debian's
# source package, once): the packaged library is not instrumented, and the
# sanitizer would take the tasks it hands between threads for races. Two
# processors only, to keep the run short on a shared machine (TSAN_CPUS picks
# them; the discounted walks still run on two threads). Reports go to
# build-tsan/tsan.*; the script fails when there is one.
#
#   scripts/tsan-tests.sh [--add-apt-sources] [BUILD]
#
# --add-apt-sources goes to scripts/tsan-onetbb.sh: without it, when apt's
# sources lack Debian's source lines, that script says what it would add and
# the run stops before changing anything.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
onetbb_args=()
build=
for arg in "$@"; do
  case $arg in
    --add-apt-sources) onetbb_args+=("$arg") ;;
    -*) echo "tsan-tests.sh: unknown option $arg (known: --add-apt-sources)" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
build=${build:-$here/build-tsan}
tbb_dir=$("$here/scripts/tsan-onetbb.sh" "${onetbb_args[@]}" "$build/onetbb")
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVLO_MIMALLOC=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DTBB_DIR="$tbb_dir" >/dev/null
cmake --build "$build" -j 3 --target app_tests platform_tests flop_tests
rm -f "$build"/tsan.*
export TSAN_OPTIONS="allocator_may_return_null=1 second_deadlock_stack=1 log_path=$build/tsan suppressions=$here/scripts/tsan-suppressions.txt"
cpus=${TSAN_CPUS:-0,1}
status=0
taskset -c "$cpus" "$build/app_tests" \
  --gtest_filter='SolveJobs.*:Handler*:RiverCommands.*:Invoke.*:FlopCommands.*:TurnCommands.*:DiscountedCommands.*:KeptResults.*:BundleStores.*:OutOfMemory.*' ||
  status=1
taskset -c "$cpus" "$build/flop_tests" --gtest_filter='Discounted*' || status=1
taskset -c "$cpus" "$build/platform_tests" \
  --gtest_filter='BridgeTest.*:BridgeStart.*:SavedFlop.*:EventHub.*:PageMessage.*' || status=1
if compgen -G "$build/tsan.*" >/dev/null; then
  echo "ThreadSanitizer reports: $(grep -c 'WARNING: ThreadSanitizer' "$build"/tsan.* | paste -sd' ')"
  status=1
fi
exit $status
