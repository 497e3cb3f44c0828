#!/usr/bin/env bash
# The memory estimate of a discounted flop solve, in each storage, against
# what the solve takes: the program's peak resident memory less what the same
# program holds when it answers a command that allocates nothing (its
# libraries and threads). The estimate covers it and is at most a fifth above.
# Usage: memory_estimate.sh <tevlo_solver> <flop spot .json>
set -u
solver=$1
spot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
peak_kib() {  # peak resident KiB of one command run
  /usr/bin/time -f "%M" -o "$work/peak" "$@" >"$work/out" 2>"$work/err" || fail "$* failed: $(tail -3 "$work/err")"
  cat "$work/peak"
}
base=$(echo '{}' | peak_kib "$solver" invoke get_solver_progress -)
for storage in single compact; do
  python3 - "$spot" "$storage" >"$work/args.json" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.update(iterations=3, method="discounted", storage=sys.argv[2])
print(json.dumps({"input": spot}))
PY
  peak=$(peak_kib "$solver" invoke solve_flop "$work/args.json")
  estimate=$(grep -o 'flop solve: about [0-9.]* MiB' "$work/err" | head -1 | grep -o '[0-9.]* ')
  [ -n "$estimate" ] || fail "$storage: no estimate on the console"
  grep -q "\"storage\":\"$storage\"" "$work/out" || fail "$storage: the reply names another storage"
  python3 - "$storage" "$estimate" "$peak" "$base" <<'PY' || exit 1
import sys
storage, estimate, peak, base = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
taken = (peak - base) / 1024.0
print(f"{storage}: estimate {estimate:.1f} MiB, taken {taken:.1f} MiB (peak {peak / 1024:.1f}, program {base / 1024:.1f})")
if not (taken <= estimate <= 1.2 * taken):
    print(f"FAIL: {storage}: the estimate {estimate:.1f} MiB is not between {taken:.1f} and {1.2 * taken:.1f} MiB",
          file=sys.stderr)
    sys.exit(1)
PY
done
echo "memory estimate: ok"
