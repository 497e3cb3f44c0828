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
    # the node. On the two flop spots below, a single run whose last street
    # is summed node by node (the same arithmetic in another order) is
    # compared with it as well, and a table sets the two side by side: how
    # far compact storage moves the frequencies beside how far rounding
    # alone moves them.
    for spot in turn_wide flop_3bet_pot flop_medium flop_srp_wide flop_3bet_two_sizes; do
      runs=("discounted single" "discounted compact" "cfr_plus -")
      case $spot in flop_3bet_pot|flop_srp_wide) runs+=("discounted node-by-node") ;; esac
      agreements="$build/agreement-$spot.txt"
      : >"$agreements"
      for run in "${runs[@]}"; do
        set -- $run
        method=$1 storage=$2
        cap=1500
        if [ "$method" = cfr_plus ]; then
          case $spot in flop_srp_wide|flop_3bet_two_sizes) continue ;; esac
          cap=${TEVLO_BENCH_CFR_PLUS_CAP:-60000}
        fi
        args=(--method "$method" --iterations "$cap")
        frequencies="$build/frequencies-$spot-single.json"
        case $storage in
          single) args+=(--storage single --frequencies "$frequencies") ;;
          compact) args+=(--storage compact) ;;
          node-by-node) args+=(--storage single --node-by-node) ;;
        esac
        case $storage in compact|node-by-node) [ -f "$frequencies" ] && args+=(--against "$frequencies") ;; esac
        "$b" "$here/bench/spots/$spot.json" "${args[@]}" 2>>"$build/bench-solves.log" >"$build/bench-run.txt"
        cat "$build/bench-run.txt" >>"$build/bench-solves.log"
        sed -n -e "s/^convergence *\([^ ]*\) *\([^ ]*\)/\1 \2 $storage/p" -e 's/^concerns */  loop by concern: /p' \
          -e "s/^agreement *\([^ ]*\) */\1 $storage: /p" "$build/bench-run.txt"
        sed -n "s/^agreement .*frequencies against [^ ]*/$storage/p" "$build/bench-run.txt" >>"$agreements"
      done
      # Per band, the largest and 90th-percentile difference of each
      # against the single run.
      if [ "$(wc -l <"$agreements")" -eq 2 ]; then
        echo "$spot against single, by reach band (max, p90): compact | node by node"
        awk -F ' [|] reach ' '
          { for (i = 2; i <= NF; i++) { split($i, f, ": "); band[i] = f[1]; x[$1, i] = f[2] } }
          END {
            for (i = 2; i in band; i++) {
              c = x["compact", i]; n = x["node-by-node", i]
              gsub(/max |p90 /, "", c); gsub(/max |p90 /, "", n)
              printf "  reach %-6s %-28s | %s\n", band[i], c, n
            }
          }' "$agreements"
      fi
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
