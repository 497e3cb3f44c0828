#!/usr/bin/env bash
# The memory estimate of discounted flop and turn solves (the street from the
# board's length), in each storage, and of CFR+ solves of the same spots,
# against what the solve takes: the
# program's peak resident memory less what the same program holds when it
# answers a command that allocates nothing (its libraries and threads), both
# read by the program itself once it has answered. The
# estimate covers it and is at most a fifth above (give or take the run-to-run
# noise of the resident size, which only small spots feel). The peak mapped size
# (VmPeak) less the same program's is shown beside it.
# Usage: memory_estimate.sh <tevlo_solver> <spot .json>...
# ITERATIONS (default 3) sets the solves' iterations.
set -u
solver=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Runs one command, leaving the peak resident KiB and the peak mapped KiB it
# reports once it has answered (before the program ends, so that the code its
# libraries run on the way out counts in neither figure) in $work/peak and
# $work/mapped.
measure() {
  TEVLO_PEAK_MEMORY=1 "$@" >"$work/out" 2>"$work/err" || fail "$* failed: $(tail -3 "$work/err")"
  local line
  line=$(grep -o 'peak memory: [0-9]* KiB resident, [0-9]* KiB mapped' "$work/err" | tail -1)
  [ -n "$line" ] || fail "$*: no peak memory on the console"
  echo "$line" | awk '{print $3}' >"$work/peak"
  echo "$line" | awk '{print $6}' >"$work/mapped"
}
measure "$solver" invoke get_solver_progress -
base=$(cat "$work/peak")
base_mapped=$(cat "$work/mapped")
iterations=${ITERATIONS:-3}
for spot in "$@"; do
  name=$(basename "$spot" .json)
  for storage in single compact cfr_plus; do
    street=$(python3 - "$spot" "$storage" "$iterations" "$work/args.json" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.pop("storage", None)
if sys.argv[2] == "cfr_plus":
    spot.update(iterations=int(sys.argv[3]), method="cfr_plus")
else:
    spot.update(iterations=int(sys.argv[3]), method="discounted", storage=sys.argv[2])
json.dump({"input": spot}, open(sys.argv[4], "w"))
print("flop" if len(spot["board"]) == 3 else "turn")
PY
    )
    measure "$solver" invoke "solve_$street" "$work/args.json"
    estimate=$(grep -o "$street solve: about [0-9.]* MiB" "$work/err" | head -1 | grep -o '[0-9.]* ')
    [ -n "$estimate" ] || fail "$name $storage: no estimate on the console"
    [ "$storage" = cfr_plus ] || grep -q "\"storage\":\"$storage\"" "$work/out" ||
      fail "$name $storage: the reply names another storage"
    python3 - "$name" "$storage" "$estimate" "$(cat "$work/peak")" "$base" "$(cat "$work/mapped")" "$base_mapped" <<'PY' || exit 1
import sys
name, storage = sys.argv[1], sys.argv[2]
estimate = float(sys.argv[3])
peak, base, mapped, base_mapped = (int(x) for x in sys.argv[4:8])
taken = (peak - base) / 1024.0
mapped_taken = (mapped - base_mapped) / 1024.0
print(f"| {name} | {storage} | {estimate:.1f} | {taken:.1f} | {estimate / taken:.2f} | {mapped_taken:.1f} | "
      f"{estimate / mapped_taken if mapped_taken > 0 else float('nan'):.2f} |")
# The resident size of the same solve differs by up to 2 MiB from run to
# run (the threads' heaps): a small spot's band is widened by that much.
noise = 2.0
if not (taken - noise <= estimate <= 1.2 * taken + noise):
    print(f"FAIL: {name} {storage}: the estimate {estimate:.1f} MiB is not between {taken:.1f} and "
          f"{1.2 * taken:.1f} MiB (give or take {noise} MiB)", file=sys.stderr)
    sys.exit(1)
PY
  done
done
echo "memory estimate: ok"
