#!/usr/bin/env bash
# A solve through `invoke` under address-space limits (prlimit --as) raised
# in steps from the lowest limit at which its estimate admits it: for each
# limit, whether the estimate refused it, it completed, or it was admitted
# and then failed (with the reply's error). The lowest admitted limit is
# found from the refusals' figures (what the solve needs and what was
# available), then checked one MiB below. Each try runs in a process of its
# own; the cores are the caller's (run it under taskset).
# Prints a table row per limit and last a line "scan: ...". Exits 1 when any
# limit was admitted and then failed (or the program did not answer), 2 on a
# bad call.
# Usage: limit_scan.sh <tevlo_solver> <spot .json> <cfr_plus|single|compact> [completed limits, default 2]
#                      [step MiB, default 4]
# ITERATIONS (default 3) sets the solves' iterations; MOST (default 60) the most limits tried.
set -u
[ $# -ge 3 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
solver=$1
spot=$2
how=$3
wanted=${4:-2}
step=${5:-4}
iterations=${ITERATIONS:-3}
most=${MOST:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

street=$(python3 - "$spot" "$how" "$iterations" "$work/args.json" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.pop("storage", None)
how, iterations = sys.argv[2], int(sys.argv[3])
if how == "cfr_plus":
    spot.update(iterations=iterations, method="cfr_plus")
elif how in ("single", "compact"):
    spot.update(iterations=iterations, method="discounted", storage=how)
else:
    sys.exit(f"unknown method or storage {how!r}: cfr_plus, single or compact")
json.dump({"input": spot}, open(sys.argv[4], "w"))
print("flop" if len(spot["board"]) == 3 else "turn")
PY
) || exit 2

# One try at $1 MiB. Sets outcome (refused, completed or failed), need and
# avail (the estimate's figures, MiB), peak (mapped MiB, when it completed)
# and error (the reply's, when it failed).
try_at() {
  local limit=$1 rc line
  timeout -k 5 1800 env -u DISPLAY -u WAYLAND_DISPLAY TEVLO_PEAK_MEMORY=1 prlimit --as=$((limit * 1048576)) \
    "$solver" invoke "solve_$street" "$work/args.json" >"$work/out" 2>"$work/err"
  rc=$?
  line=$(grep -o "\[ESTIMATE\] $street solve: about [0-9.]* MiB of memory[^(]* ([0-9.]* MiB available" "$work/err" | head -1)
  need=$(echo "$line" | sed -n 's/.*about \([0-9.]*\) MiB of memory.*/\1/p')
  avail=$(echo "$line" | sed -n 's/.*(\([0-9.]*\) MiB available/\1/p')
  peak=$(grep -o 'peak memory: [0-9]* KiB resident, [0-9]* KiB mapped' "$work/err" | tail -1 | awk '{printf "%.1f", $6 / 1024}')
  error=
  if [ $rc -eq 0 ] && grep -q '^{' "$work/out"; then
    outcome=completed
  elif [ $rc -eq 1 ] && tail -1 "$work/err" | grep -q "this $street spot needs about"; then
    outcome=refused
  else
    outcome=failed
    # The reply's error: the last line that is not the console's.
    error=$(grep -v '^\[\|^ \|^peak memory' "$work/err" | tail -1 | cut -c1-200)
    [ $rc -le 1 ] || error="exit code $rc: $error"
  fi
}

# The lowest limit the estimate admits: from a refusal, the limit plus what
# was missing (the available room follows the limit MiB for MiB); the tenths
# the console rounds to may leave it one MiB short.
limit=560
for _ in $(seq 40); do
  try_at "$limit"
  [ "$outcome" = refused ] || break
  if [ -z "$need" ] || [ -z "$avail" ]; then
    echo "no estimate on the console at ${limit} MiB: $(tail -1 "$work/err")" >&2
    exit 1
  fi
  short=$(python3 -c "import math; print(max(1, math.ceil($need - $avail)) if $avail > 0 else max(16, math.ceil($need)))")
  limit=$((limit + short))
done
[ "$outcome" != refused ] || { echo "still refused at ${limit} MiB" >&2; exit 1; }
# Below it every limit is refused: step down while one MiB less is admitted.
while [ "$limit" -gt 480 ]; do
  cp "$work/out" "$work/out.keep"
  cp "$work/err" "$work/err.keep"
  kept=("$outcome" "$need" "$avail" "$peak" "$error")
  try_at $((limit - 1))
  if [ "$outcome" = refused ]; then
    cp "$work/out.keep" "$work/out"
    cp "$work/err.keep" "$work/err"
    outcome=${kept[0]} need=${kept[1]} avail=${kept[2]} peak=${kept[3]} error=${kept[4]}
    break
  fi
  limit=$((limit - 1))
done

echo "$(basename "$spot" .json), $how, $iterations iterations, from ${limit} MiB in steps of ${step} MiB"
echo "| limit | estimate | available | outcome | peak mapped | error |"
echo "|---|---|---|---|---|---|"
completed=0 failed=0 tried=0
first=$limit
while :; do
  [ $tried -eq 0 ] || try_at "$limit"
  tried=$((tried + 1))
  case $outcome in
    completed) completed=$((completed + 1)) ;;
    failed) failed=$((failed + 1)) ;;
  esac
  echo "| ${limit} MiB | ${need:-?} MiB | ${avail:-?} MiB | $outcome | ${peak:+$peak MiB} | $error |"
  [ $completed -lt "$wanted" ] && [ $tried -lt "$most" ] || break
  limit=$((limit + step))
done
echo "scan: first admitted at ${first} MiB, ${failed} admitted then failed, ${completed} completed of ${tried} limits"
[ $failed -eq 0 ] && [ $completed -ge "$wanted" ]
