#!/usr/bin/env bash
# The program under address-space limits (prlimit --as), from the lowest at
# which it starts up to 1.3 GB, and around the limit at which a flop solve
# just fits: every flop solve, through `invoke` and through `serve`, is either
# solved or refused with a text about memory, never hangs, aborts or is
# killed; under `serve` a burst of page requests during the solve is answered
# (a page or a text about memory) and so is a small river solve afterwards.
# Under a limit that fits the flop solve once (but not beside its kept
# result), two solves of it in a row under `serve` both end with a result.
# Saves and loads of a large situation under `serve` go through or are
# refused with a text about memory, leaving the saved file whole. Last,
# `serve` under data limits (prlimit --data) around its start: it starts and
# answers, or says it cannot.
# Usage: memory_limit.sh <tevlo_solver> <flop spot .json> <river spot .json>
set -u
solver=$1
flop_spot=$2
river_spot=$3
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

# The README's figures ("What it does not do"): below these address-space
# limits the program cannot start at all (the web-view library reserves its
# heap as it loads), and `serve` cannot start its threads.
readme_start_mib=480
readme_serve_start_mib=640
# The same under a data limit.
readme_data_start_mib=215
readme_serve_data_start_mib=250
top_mib=1300   # the sweep's upper end
step_mib=40
memory_text='ran out of memory|not enough memory|MiB are available'

# The flop spot with one iteration: its memory is all taken in the set-up.
flop_args=$work/flop.json
{ printf '{"input":'; sed 's/"iterations": *[0-9]*/"iterations": 1/' "$flop_spot"; printf '}'; } >"$flop_args"
river_args=$work/river.json
{ printf '{"input":'; cat "$river_spot"; printf '}'; } >"$river_args"
echo '{}' >"$work/empty.json"

# ---- starting ----

# Whether `invoke` starts and answers under `prlimit --$1=$2 MiB`.
invoke_starts() {
  local out
  out=$(timeout -k 5 60 env -u DISPLAY -u WAYLAND_DISPLAY prlimit --"$1"=$(($2 * 1048576)) \
    "$solver" invoke get_solver_progress 2>/dev/null)
  [ "$out" = "[0,0]" ]
}

# Starts `serve` under `prlimit --$1=$2 MiB` and reads its address; false when
# it does not start (which it must then say, with exit code 1).
start_server() {
  : >"$work/serve.out"
  env -u DISPLAY -u WAYLAND_DISPLAY prlimit --"$1"=$(($2 * 1048576)) "$solver" serve --port 0 \
    >"$work/serve.out" 2>&1 &
  server_pid=$!
  address=
  for _ in $(seq 600); do
    address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/serve.out" | head -1)
    [ -n "$address" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid"
      local rc=$?
      server_pid=
      [ $rc -eq 1 ] && grep -q 'cannot start' "$work/serve.out" ||
        fail "serve under --$1=$2 MiB ended with exit code $rc: $(tail -3 "$work/serve.out")"
      return 1
    fi
    sleep 0.05
  done
  [ -n "$address" ] || fail "serve under --$1=$2 MiB printed no address"
  port=${address#http://127.0.0.1:}
  port=${port%%/*}
  token=${address##*token=}
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

# The lowest limit (MiB, in steps of 4) at which `$2` ("invoke" or "serve")
# starts under `prlimit --$1`, between $3 and $4. Below invoke's own start the
# web-view library cannot load (and the process ends as it may), so serve is
# looked for only above it, where it must start or say it cannot.
lowest_start() {
  local kind=$1 what=$2 low=$3 high=$4 mid
  while [ $((high - low)) -gt 4 ]; do
    mid=$(((low + high) / 2))
    if [ "$what" = invoke ]; then
      invoke_starts "$kind" "$mid" && high=$mid || low=$mid
    elif start_server "$kind" "$mid"; then
      stop_server
      high=$mid
    else
      low=$mid
    fi
  done
  echo "$high"
}

invoke_start=$(lowest_start as invoke 200 1000)
serve_start=$(lowest_start as serve "$invoke_start" 1000)
echo "lowest address-space limit to start: invoke ${invoke_start} MiB, serve ${serve_start} MiB"
[ "$invoke_start" -le "$readme_start_mib" ] || fail "invoke no longer starts at ${readme_start_mib} MiB"
[ "$serve_start" -le "$readme_serve_start_mib" ] || fail "serve no longer starts at ${readme_serve_start_mib} MiB"

# ---- invoke ----

# The flop solve through invoke under `prlimit --as=$1 MiB`: solved, or refused
# with a text about memory (kept in $refusal).
invoke_flop() {
  local limit=$1 rc
  refusal=
  timeout -k 5 300 prlimit --as=$((limit * 1048576)) env -u DISPLAY -u WAYLAND_DISPLAY \
    "$solver" invoke solve_flop "$flop_args" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -eq 0 ]; then
    grep -q '^{"turn_hero":\[{' "$work/out" || fail "invoke at ${limit} MiB: exit 0 without a result"
    echo "invoke at ${limit} MiB: solved"
  elif [ $rc -eq 1 ]; then
    refusal=$(tail -1 "$work/err")
    echo "$refusal" | grep -Eq "$memory_text" ||
      fail "invoke at ${limit} MiB: refused without a text about memory: $(tail -3 "$work/err")"
    echo "invoke at ${limit} MiB: $refusal"
  elif [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    fail "invoke at ${limit} MiB: no answer within 300 s: $(tail -3 "$work/err")"
  else
    fail "invoke at ${limit} MiB: exit code $rc: $(tail -3 "$work/err")"
  fi
}

# The limit at which the solve just fits, from a refusal that says what it
# needs and what was available ("needs about N MiB ... only M MiB are
# available" at limit L: L + N - M), or nothing.
fit_limit=
note_fit_limit() {
  local need avail
  need=$(echo "$refusal" | sed -n 's/.*needs about \([0-9]*\)\.[0-9] MiB.*/\1/p')
  avail=$(echo "$refusal" | sed -n 's/.*only \([0-9]*\)\.[0-9] MiB are available.*/\1/p')
  if [ -n "$need" ] && [ -n "$avail" ] && [ "$avail" -gt 0 ]; then fit_limit=$(($1 + need - avail)); fi
}

for ((limit = invoke_start; limit <= top_mib; limit += step_mib)); do
  invoke_flop $limit
  [ -n "$refusal" ] && note_fit_limit $limit
done
[ -n "$fit_limit" ] || fail "no refusal said how much memory the flop solve needs"
invoke_fit=$fit_limit
echo "through invoke the flop solve fits from about ${invoke_fit} MiB"

# ---- serve ----

# POSTs a command; the reply body, then the status code on a line of its own.
command_() {
  curl -s --max-time 120 -X POST -H "Cookie: tevlo_token=$token" -H 'Content-Type: application/json' \
    --data-binary "@$2" -w '\n%{http_code}' "http://127.0.0.1:$port/invoke/$1"
}

# The page's files, for the bursts.
start_server as 4000 || fail "serve does not start without a tight limit"
pages=(/ $(curl -s -H "Cookie: tevlo_token=$token" "http://127.0.0.1:$port/" | grep -o '/assets/[^"]*' | sort -u))
stop_server
[ ${#pages[@]} -ge 2 ] || fail "the page names no assets"

# Twelve page requests at once: each gets the file, or a 503 about memory.
burst() {
  local pids=() i
  for i in $(seq 12); do
    curl -s -o "$work/page.$i" --max-time 60 -w '%{http_code}' -H "Cookie: tevlo_token=$token" \
      "http://127.0.0.1:$port${pages[$((i % ${#pages[@]}))]}" >"$work/code.$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  for i in $(seq 12); do
    case $(cat "$work/code.$i") in
      200) ;;
      503) grep -Eq "$memory_text" "$work/page.$i" || fail "$1: a page request got 503 without a text about memory" ;;
      *) fail "$1: a page request got $(cat "$work/code.$i"): $(head -c 200 "$work/page.$i")" ;;
    esac
  done
}

# The flop solve through serve under `prlimit --$1=$2 MiB` with a burst of
# page requests while it runs, then a small river solve.
serve_flop() {
  local kind=$1 limit=$2 what="serve at --$1=$2 MiB" reply code status
  if ! start_server "$kind" "$limit"; then
    echo "$what: does not start ($(tail -1 "$work/serve.out"))"
    return
  fi
  reply=$(command_ solve_flop "$flop_args")
  code=$(echo "$reply" | tail -1)
  burst "$what"
  case $code in
    200)
      status=
      for _ in $(seq 1200); do
        status=$(command_ get_flop_solve_status "$work/empty.json" | head -1)
        case $status in
          *'"status":"running"'*) sleep 0.25 ;;
          *) break ;;
        esac
        kill -0 "$server_pid" 2>/dev/null || fail "$what: serve died during the solve: $(tail -5 "$work/serve.out")"
      done
      case $status in
        *'"status":"complete"'*) echo "$what: solved" ;;
        *'"status":"failed"'*)
          echo "$status" | grep -Eq "$memory_text" || fail "$what: the solve failed without a text about memory: ${status:0:300}"
          echo "$what: ${status:0:200}"
          ;;
        *) fail "$what: unexpected status ${status:0:300}" ;;
      esac
      ;;
    422 | 503)
      refusal=$(echo "$reply" | head -1)
      echo "$refusal" | grep -Eq "$memory_text" || fail "$what: solve_flop refused without a text about memory: $reply"
      echo "$what: $(echo "$refusal" | cut -c1-200)"
      [ "$kind" = as ] && note_fit_limit "$limit"
      ;;
    *) fail "$what: solve_flop answered $code: $(echo "$reply" | head -c 300)" ;;
  esac
  kill -0 "$server_pid" 2>/dev/null || fail "$what: serve died: $(tail -5 "$work/serve.out")"
  # Answered: solved, or refused with a text about memory (where the worker
  # pool has no room to start, or a solved flop holds the room).
  reply=$(command_ solve "$river_args")
  case $(echo "$reply" | tail -1) in
    200) echo "$what: the small solve afterwards: solved" ;;
    422 | 503)
      echo "$reply" | head -1 | grep -Eq "$memory_text" ||
        fail "$what: the small solve afterwards refused without a text about memory: $(echo "$reply" | head -c 300)"
      echo "$what: the small solve afterwards: $(echo "$reply" | head -1 | cut -c1-120)"
      ;;
    *) fail "$what: no answer to a small solve afterwards: $(echo "$reply" | head -c 300)" ;;
  esac
  stop_server
}

fit_limit=
for ((limit = serve_start; limit <= top_mib; limit += step_mib)); do serve_flop as $limit; done
[ -n "$fit_limit" ] || fail "no refusal under serve said how much memory the flop solve needs"
serve_fit=$fit_limit
echo "through serve the flop solve fits from about ${serve_fit} MiB"

# ---- near the limit at which the flop solve fits ----

for above in 10 60; do
  invoke_flop $((invoke_fit + above))
  serve_flop as $((serve_fit + above))
done

# ---- a kept result under the limit ----

# Under a limit at which the flop solve fits, but not beside the result a
# first solve keeps, the same spot solves again: the kept result counts as
# room for the solve that replaces it, and goes before that solve takes its
# memory. The kept result counts what its tables and lists hold, so the
# limit comes from the second solve's own figures: a first try a little above
# the lowest limit at which one solve fits, where the second is refused saying
# what it needs, what is available and what the kept result holds; then a
# limit that leaves half the kept result's room to spare in its place and is
# as much short beside it.
# Two solves of the spot in a row under `serve` at $1 MiB: true when both end
# with a kept result; else $refused holds the refusal of the one refused.
two_solves() {
  what="serve at --as=$1 MiB"
  refused=
  start_server as "$1" || fail "$what: does not start"
  ids=
  for round in 1 2; do
    reply=$(command_ solve_flop "$flop_args")
    if [ "$(echo "$reply" | tail -1)" != 200 ]; then
      refused="solve $round of the same spot refused: $(echo "$reply" | head -1 | cut -c1-300)"
      stop_server
      return 1
    fi
    status=
    for _ in $(seq 1200); do
      status=$(command_ get_flop_solve_status "$work/empty.json" | head -1)
      case $status in
        *'"status":"running"'*) sleep 0.25 ;;
        *) break ;;
      esac
    done
    case $status in
      *'"status":"complete"'*'"solve_id":'*) ;;
      *) fail "$what: solve $round of the same spot did not end with a kept result: ${status:0:300}" ;;
    esac
    ids="$ids $(echo "$status" | grep -o '"solve_id":"[^"]*"')"
    echo "$what: solve $round of the same spot: solved"
  done
  stop_server
}
twice=$((serve_fit + 100))
if ! two_solves $twice; then
  echo "$what: $refused"
  case $refused in
    "solve 2 "*'needs about '*' MiB of memory but only '*' MiB are available, '*' MiB of them held by the kept flop result'*) ;;
    *) fail "$what: $refused" ;;
  esac
  figures=($(echo "$refused" | grep -o '[0-9.]* MiB' | grep -o '^[0-9.]*'))
  twice=$(python3 -c "import math, sys; need, avail, kept = map(float, sys.argv[1:4]); print($twice + math.ceil(need - avail + kept / 2))" \
    "${figures[0]}" "${figures[1]}" "${figures[2]}")
  two_solves $twice || fail "$what: $refused"
fi
[ "$(echo $ids | tr ' ' '\n' | sort -u | wc -l)" = 2 ] || fail "$what: the second solve did not replace the first's result:$ids"
grep -q 'Let the kept flop result go' "$work/serve.out" ||
  fail "$what: the second solve fitted beside the first's result: the limit no longer tests the kept result's room"

# ---- saves and loads ----

# A copy of the program keeps its saved situations beside it, in $work.
mkdir -p "$work/bin"
cp "$solver" "$work/bin/tevlo_solver"
solver=$work/bin/tevlo_solver
saved=$work/bin/saved_situations
# Saving a document of 48 MiB, once of x's and once of y's.
save_args() {
  { printf '{"id":"big","payload":"{\\"pad\\":\\"'; head -c $((48 << 20)) /dev/zero | tr '\0' "$1"
    printf '\\"}"}'; } >"$work/save_$1.json"
}
save_args x
save_args y
echo '{"id":"big"}' >"$work/load.json"
start_server as 4000 || fail "serve does not start without a tight limit"
[ "$(command_ save_situation "$work/save_x.json" | tail -1)" = 200 ] || fail "the document is not saved without a tight limit"
stop_server
kept=$(md5sum <"$saved/big.json")

# Under each limit the save of y's goes through or is refused with a text
# about memory, leaving the x's whole; the load likewise.
for limit in 700 760 820 880 940 1000; do
  what="serve at --as=$limit MiB"
  start_server as $limit || fail "$what: does not start"
  reply=$(command_ save_situation "$work/save_y.json")
  case $(echo "$reply" | tail -1) in
    200) echo "$what: the save went through" ;;
    422 | 503)
      echo "$reply" | head -1 | grep -Eq "$memory_text" || fail "$what: the save refused without a text about memory: ${reply:0:300}"
      [ "$(md5sum <"$saved/big.json")" = "$kept" ] || fail "$what: a refused save changed the saved document"
      [ "$(ls -A "$saved")" = big.json ] || fail "$what: a refused save left $(ls -A "$saved")"
      echo "$what: the save: $(echo "$reply" | head -1 | cut -c1-150)"
      ;;
    *) fail "$what: the save answered ${reply:0:300}" ;;
  esac
  reply=$(command_ load_situation "$work/load.json")
  case $(echo "$reply" | tail -1) in
    200) echo "$what: the load went through" ;;
    422 | 503)
      echo "$reply" | head -1 | grep -Eq "$memory_text" || fail "$what: the load refused without a text about memory: ${reply:0:300}"
      echo "$what: the load: $(echo "$reply" | head -1 | cut -c1-150)"
      ;;
    *) fail "$what: the load answered ${reply:0:300}" ;;
  esac
  kill -0 "$server_pid" 2>/dev/null || fail "$what: serve died: $(tail -5 "$work/serve.out")"
  if [ "$(md5sum <"$saved/big.json")" != "$kept" ]; then
    [ "$(command_ save_situation "$work/save_x.json" | tail -1)" = 200 ] || fail "$what: the x's could not be saved back"
  fi
  stop_server
done

# ---- data limits ----

invoke_data_start=$(lowest_start data invoke 50 1000)
data_start=$(lowest_start data serve "$invoke_data_start" 1000)
echo "lowest data limit to start: invoke ${invoke_data_start} MiB, serve ${data_start} MiB"
[ "$invoke_data_start" -le "$readme_data_start_mib" ] ||
  fail "invoke no longer starts under a data limit of ${readme_data_start_mib} MiB"
[ "$data_start" -le "$readme_serve_data_start_mib" ] ||
  fail "serve no longer starts under a data limit of ${readme_serve_data_start_mib} MiB"
for limit in $data_start $((data_start + 10)) $((data_start + 40)); do serve_flop data $limit; done
