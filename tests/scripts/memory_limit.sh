#!/usr/bin/env bash
# A flop solve under an address-space limit (prlimit --as) either fits or
# fails with a text about memory: the program never aborts, and under `serve`
# the bridge lives on and answers the next command.
# Usage: memory_limit.sh <tevlo_solver> <flop spot .json>
set -u
solver=$1
spot=$2
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The spot with a few iterations: the memory is taken in the set-up.
args=$work/args.json
{ printf '{"input":'; sed 's/"iterations": *[0-9]*/"iterations": 3/' "$spot"; printf '}'; } >"$args"

# Starts `serve` (under `prlimit --as=$1` when given) and reads its address.
start_server() {
  local limit=$1
  : >"$work/serve.out"
  if [ -n "$limit" ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY prlimit --as="$limit" "$solver" serve --port 0 >"$work/serve.out" 2>&1 &
  else
    env -u DISPLAY -u WAYLAND_DISPLAY "$solver" serve --port 0 >"$work/serve.out" 2>&1 &
  fi
  server_pid=$!
  for _ in $(seq 300); do
    address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/serve.out" | head -1)
    [ -n "$address" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "serve exited before serving: $(cat "$work/serve.out")"
    sleep 0.1
  done
  [ -n "$address" ] || fail "serve printed no address"
  port=${address#http://127.0.0.1:}
  port=${port%%/*}
  token=${address##*token=}
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

# POSTs a command to the bridge; the reply body on standard output.
command_() {
  curl -s --max-time 60 -X POST -H "Cookie: tevlo_token=$token" -H 'Content-Type: application/json' \
    --data-binary "@$2" -w '\n%{http_code}' "http://127.0.0.1:$port/invoke/$1"
}

# The address space the program maps before any solve: the limits are set
# around it, so that the solve fails at different points of its set-up.
start_server ""
base_kib=$(awk '/^VmSize:/ {print $2}' "/proc/$server_pid/status")
stop_server
[ -n "$base_kib" ] || fail "no VmSize read"
base_mib=$((base_kib / 1024))

for limit_mib in 1024 $((base_mib + 700)) $((base_mib + 770)) $((base_mib + 790)); do
  prlimit --as=$((limit_mib * 1048576)) "$solver" invoke solve_flop "$args" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -eq 0 ]; then
    grep -q '^{"turn_hero":\[{' "$work/out" || fail "limit ${limit_mib} MiB: exit 0 without a result"
    echo "limit ${limit_mib} MiB: fits"
  elif [ $rc -eq 1 ]; then
    # The refusal's line (the job's own console lines may still follow it).
    text=$(grep -E '^(this flop spot|the flop solve) .*memory' "$work/err" | tail -1)
    [ -n "$text" ] || fail "limit ${limit_mib} MiB: refused without a memory text: $(tail -3 "$work/err")"
    echo "limit ${limit_mib} MiB: $text"
  else
    fail "limit ${limit_mib} MiB: exit code $rc (a signal?): $(tail -3 "$work/err")"
  fi
done

# The same under the bridge: the solve ends one way or the other and the
# bridge answers afterwards.
start_server $(((base_mib + 820) * 1048576))
echo '{}' >"$work/empty.json"
reply=$(command_ solve_flop "$args")
[ "$(echo "$reply" | tail -1)" = 200 ] || fail "solve_flop under serve: $reply"
status=
for _ in $(seq 1200); do
  status=$(command_ get_flop_solve_status "$work/empty.json" | head -1)
  case $status in
    *'"status":"running"'*) sleep 0.25 ;;
    *) break ;;
  esac
  kill -0 "$server_pid" 2>/dev/null || fail "serve died during the solve: $(tail -5 "$work/serve.out")"
done
case $status in
  *'"status":"complete"'*) echo "serve: fits" ;;
  *'"status":"failed"'*memory*) echo "serve: ${status:0:200}" ;;
  *) fail "serve: unexpected status ${status:0:300}" ;;
esac
kill -0 "$server_pid" 2>/dev/null || fail "serve died after the solve"
progress=$(command_ get_solver_progress "$work/empty.json")
[ "$(echo "$progress" | tail -1)" = 200 ] || fail "serve does not answer after the solve: $progress"
echo "serve answers afterwards: $(echo "$progress" | head -1)"
