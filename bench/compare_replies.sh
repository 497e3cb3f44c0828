#!/usr/bin/env bash
# Whether two builds answer the same solves with the same bytes: each spot
# solved through `invoke` by both programs, by the discounted method in
# single and compact storage and by CFR+, for a few iterations, and the
# whole replies compared byte for byte (for a change meant to leave every
# result as it was). The cores are the caller's: run it under `taskset`.
# Prints a line per solve (same, or the replies' sizes and the first byte
# where they part) and exits 1 when any reply differs or a solve failed.
# Usage: compare_replies.sh <old tevlo_solver> <new tevlo_solver> [iterations, default 5] [spot .json ...]
#   (the spots default to flop_small, flop_3bet_pot, turn_small, turn_full and turn_wide)
set -u
old=$1
new=$2
iterations=${3:-5}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
spots=("$@")
[ ${#spots[@]} -eq 0 ] && spots=("$here"/spots/{flop_small,flop_3bet_pot,turn_small,turn_full,turn_wide}.json)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for spot in "${spots[@]}"; do
  for keys in '{"method":"discounted"}' '{"method":"discounted","storage":"compact"}' '{}'; do
    request=$(python3 - "$spot" "$keys" "$iterations" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.update(json.loads(sys.argv[2]))
spot["iterations"] = int(sys.argv[3])
command = "solve_flop" if len(spot["board"]) == 3 else "solve_turn"
print(command)
print(json.dumps({"input": spot}))
PY
)
    command=$(head -1 <<<"$request")
    tail -n +2 <<<"$request" >"$work/request.json"
    "$old" invoke "$command" "$work/request.json" >"$work/old" 2>/dev/null
    old_rc=$?
    "$new" invoke "$command" "$work/request.json" >"$work/new" 2>/dev/null
    new_rc=$?
    name="$(basename "$spot") $keys"
    if [ $old_rc -ne 0 ] || [ $new_rc -ne 0 ] || [ ! -s "$work/old" ]; then
      echo "failed  $name (exit $old_rc and $new_rc)"
      status=1
    elif cmp -s "$work/old" "$work/new"; then
      echo "same    $name ($(wc -c <"$work/old") bytes)"
    else
      echo "differs $name ($(wc -c <"$work/old") and $(wc -c <"$work/new") bytes, $(cmp "$work/old" "$work/new" 2>&1 | head -1))"
      status=1
    fi
  done
done
exit $status
