#!/usr/bin/env bash
# Runs every benchmark executable the build produced and prints its figures.
# The flop and turn spots run one per process, so each peak memory figure is
# that spot's alone; the solvers' own console lines go to bench-solves.log.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
found=0
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "== $name"
  if [ "$name" = bench_turn_solve_bench ]; then
    for spot in "$here"/bench/spots/flop_*.json "$here"/bench/spots/turn_*.json; do
      "$b" "$spot" 2>>"$build/bench-solves.log" | tee -a "$build/bench-solves.log" | sed -n 's/^\(figures\|phases\) *//p'
    done
    # Both methods to 0.3 % of the pot: the iterations and seconds at which a
    # check first measured 1 %, 0.5 % and 0.3 %, the checks' share, the
    # hero's root EV and the peak memory; the discounted method in both of
    # its storages. CFR+ checks every 1000 iterations and stops at its second
    # check under 0.3 %; TEVLO_BENCH_CFR_PLUS_CAP bounds its count (default
    # 60000). The wide single-raised pot and the two-size 3-bet pot run the
    # discounted method only (CFR+ would take hours there). Under each
    # discounted line, its loop's thread time by concern.
    # The compact run's agreement line compares its first-street frequencies
    # with the single run's, by the share of a combo's weight that reaches
    # the node.
    echo "== convergence (each method and spot in its own process)"
    for spot in turn_wide flop_3bet_pot flop_medium flop_srp_wide flop_3bet_two_sizes; do
      for run in "discounted single" "discounted compact" "cfr_plus -"; do
        set -- $run
        method=$1 storage=$2
        cap=1500
        if [ "$method" = cfr_plus ]; then
          case $spot in flop_srp_wide|flop_3bet_two_sizes) continue ;; esac
          cap=${TEVLO_BENCH_CFR_PLUS_CAP:-60000}
        fi
        args=(--method "$method" --iterations "$cap")
        [ "$storage" != - ] && args+=(--storage "$storage")
        frequencies="$build/frequencies-$spot-single.json"
        case $storage in
          single) args+=(--frequencies "$frequencies") ;;
          compact) [ -f "$frequencies" ] && args+=(--against "$frequencies") ;;
        esac
        "$b" "$here/bench/spots/$spot.json" "${args[@]}" 2>>"$build/bench-solves.log" \
          | tee -a "$build/bench-solves.log" \
          | sed -n -e "s/^convergence *\([^ ]*\) *\([^ ]*\)/\1 \2 $storage/p" -e 's/^concerns */  loop by concern: /p' \
              -e "s/^agreement *//p"
      done
    done
  else
    "$b"
  fi
done
[ $found -eq 1 ] || echo "no benchmarks built"
# A solved flop saved and loaded through the page in Chromium (needs node and
# Debian's chromium, as the browser tests do).
if command -v node >/dev/null && [ -x "${TEVLO_CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "== page_saved_flop"
  TEVLO_SOLVER="${TEVLO_SOLVER:-$(cd "$build" && pwd)/tevlo_solver}" node "$here/bench/page_saved_flop.mjs"
else
  echo "== page_saved_flop: skipped (node or chromium missing)"
fi
