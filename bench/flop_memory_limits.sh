#!/usr/bin/env bash
# The lowest address-space limit (prlimit --as, in MiB) under which a flop
# solve of one iteration completes, through `invoke` or through `serve`,
# found by bisection with each try in a process of its own (under `serve`, a
# server started under the limit, the solve posted to it and waited for).
# A try that does not complete (refused, out of memory, or the program could
# not start) counts as below it; the estimate line each try printed says
# which refusals were the estimate's. The cores are the caller's: run it
# under `taskset`.
# Prints each try, the estimate the console gave at the lowest limit that
# completed, and last a line "lowest <MiB> <estimate line>".
# Usage: flop_memory_limits.sh <tevlo_solver> <spot .json> <invoke|serve> <method keys as JSON> <low> <high> [step, default 2]
#   e.g. flop_memory_limits.sh build/tevlo_solver bench/spots/flop_medium.json serve \
#          '{"method":"discounted","storage":"compact"}' 700 1400   (one cell of the README's flop_medium table)
set -u
solver=$1
spot=$2
how=$3
keys=$4
low=$5
high=$6
step=${7:-2}
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$spot" "$keys" >"$work/args.json" <<'PY'
import json, sys
spot = json.load(open(sys.argv[1]))
spot.update(iterations=1, **json.loads(sys.argv[2]))
print(json.dumps({"input": spot}))
PY
echo '{}' >"$work/empty.json"

# The console's estimate line of the last try, if it gave one.
estimate() { grep -ho '\[ESTIMATE\] flop solve: about [0-9.]* MiB[^,]*' "$work/console" 2>/dev/null | tail -1; }

invoke_completes() {
  timeout -k 5 600 env -u DISPLAY -u WAYLAND_DISPLAY prlimit --as=$(($1 * 1048576)) \
    "$solver" invoke solve_flop "$work/args.json" >"$work/out" 2>"$work/console"
  [ $? -eq 0 ] && grep -q '^{"turn_hero":\[{' "$work/out"
}

command_() {
  curl -s --max-time 120 -X POST -H "Cookie: tevlo_token=$token" -H 'Content-Type: application/json' \
    --data-binary "@$2" -w '\n%{http_code}' "http://127.0.0.1:$port/invoke/$1"
}

serve_completes() {
  : >"$work/console"
  env -u DISPLAY -u WAYLAND_DISPLAY prlimit --as=$(($1 * 1048576)) "$solver" serve --port 0 >"$work/console" 2>&1 &
  server_pid=$!
  local address= status= ok=1
  for _ in $(seq 600); do
    address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/console" | head -1)
    [ -n "$address" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$address" ]; then
    port=${address#http://127.0.0.1:}
    port=${port%%/*}
    token=${address##*token=}
    if [ "$(command_ solve_flop "$work/args.json" | tail -1)" = 200 ]; then
      for _ in $(seq 4800); do
        status=$(command_ get_flop_solve_status "$work/empty.json" | head -1)
        case $status in
          *'"status":"running"'*) sleep 0.25 ;;
          *) break ;;
        esac
        kill -0 "$server_pid" 2>/dev/null || break
      done
      case $status in *'"status":"complete"'*) ok=0 ;; esac
    fi
  fi
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
  return $ok
}

completes() {
  local verdict=refused
  "${how}_completes" "$1" && verdict=completed
  echo "  $how at $1 MiB: $verdict ($(estimate))" >&2
  [ $verdict = completed ] && cp "$work/console" "$work/console.best"
  [ $verdict = completed ]
}

completes "$high" || { echo "does not complete at the upper bound ${high} MiB" >&2; exit 1; }
if completes "$low"; then
  echo "lowest <=$low $(grep -ho '\[ESTIMATE\] flop solve: about [0-9.]* MiB[^,]*' "$work/console.best" | tail -1)"
  exit 0
fi
while [ $((high - low)) -gt "$step" ]; do
  mid=$(((low + high) / 2))
  if completes "$mid"; then high=$mid; else low=$mid; fi
done
echo "lowest $high $(grep -ho '\[ESTIMATE\] flop solve: about [0-9.]* MiB[^,]*' "$work/console.best" | tail -1)"
