#!/usr/bin/env bash
# Discounted solves under address-space limits (prlimit --as), through
# `invoke`: every solve is either solved or refused before it allocates with
# a text saying how much it needs; one the estimate admits never runs out of
# memory. The flop solve names no storage (the check chooses single or
# compact tables by the room it has), the turn solve names compact storage.
# The limits run from just below where the flop solve fits to where single
# tables fit, and each solve is tried again just above the limit its refusal
# names.
# Usage: memory_limit_discounted.sh <tevlo_solver> <flop spot .json> <turn spot .json>
set -u
solver=$1
flop_spot=$2
turn_spot=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The spot as a discounted solve of one iteration (its memory is all taken in
# the set-up), with `extra` keys.
args_of() {
  python3 - "$1" "$2" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.update(iterations=1, method="discounted", **json.loads(sys.argv[2]))
print(json.dumps({"input": spot}))
PY
}
args_of "$flop_spot" '{}' >"$work/flop.json"
args_of "$turn_spot" '{"storage":"compact"}' >"$work/turn.json"

# The solve under `prlimit --as=$2 MiB`: solved, or refused with the
# estimate's text (need and available kept for the next try); anything else
# fails the test.
need= avail=
solve_under() {
  local street=$1 limit=$2 rc
  need= avail=
  timeout -k 5 300 prlimit --as=$((limit * 1048576)) env -u DISPLAY -u WAYLAND_DISPLAY \
    "$solver" invoke "solve_$street" "$work/$street.json" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -eq 0 ]; then
    grep -q '^{"turn_hero":\[{' "$work/out" || fail "$street at ${limit} MiB: exit 0 without a result"
    echo "$street at ${limit} MiB: solved ($(grep -o 'runs on compact' "$work/err" | head -1 || true))"
    return
  fi
  [ $rc -eq 1 ] || fail "$street at ${limit} MiB: exit code $rc: $(tail -3 "$work/err")"
  local refusal
  refusal=$(tail -1 "$work/err")
  echo "$refusal" | grep -q "this $street spot needs about" ||
    fail "$street at ${limit} MiB: not refused by its estimate but: $(tail -3 "$work/err")"
  need=$(echo "$refusal" | sed -n 's/.*needs about \([0-9]*\)\.[0-9] MiB.*/\1/p')
  avail=$(echo "$refusal" | sed -n 's/.*only \([0-9]*\)\.[0-9] MiB are available.*/\1/p')
  echo "$street at ${limit} MiB: refused (needs ${need} MiB, ${avail} MiB available)"
}

for street in flop turn; do
  # Up from a limit the program starts under until the solve is admitted.
  limit=520
  fit=
  while [ -z "$fit" ] && [ $limit -le 4000 ]; do
    solve_under $street $limit
    if [ -n "$need" ]; then
      [ -n "$avail" ] && [ "$avail" -gt 0 ] && fit=$((limit + need - avail))
      limit=$((limit + 80))
    else
      fit=$limit
    fi
  done
  [ -n "$fit" ] || fail "$street: never admitted up to 4000 MiB"
  # Just above the limit the refusal named, and a little further: admitted,
  # and solved.
  for above in 4 40 200; do
    solve_under $street $((fit + above))
    [ -z "$need" ] || fail "$street: refused at $((fit + above)) MiB, above the ${fit} MiB its refusal named"
  done
done
echo "discounted solves under address-space limits: ok"
